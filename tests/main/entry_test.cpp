/*
 * Exercises the engine entry in two ways. As the built binary, it is fed raw stdin and checked for
 * exit code, stdout and stderr. In process, run_engine is given a reader callback and a
 * ScopedEventCapture that collects the event lines. Every failing run ends with exit code 1 and
 * exactly one compact error event line. The cases cover request parsing (object or positional
 * array form, exact field names, at most 64 KiB of input, UTF-8 checking and trailing blanks) and
 * how a read failure or a thrown exception becomes that one line.
 */
#include "main/entry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "core/events.h"
#include "platform/os_error.h"
#include "support/engine_runner.h"
#include "support/temp_dir.h"
#include "util/caught_exception.h"

namespace corvane {
namespace {

using test::EngineInvocation;
using test::run_engine_binary;

std::string error_line(std::string_view message) {
  // A compact dump without ASCII escaping, so non-ASCII text stays raw; nlohmann's key order puts
  // event before message.
  return nlohmann::json{{"event", "error"}, {"message", message}}.dump(-1, ' ', false);
}

// A request of exactly `size` bytes: a valid one padded with blanks.
std::string padded_request(size_t size) {
  // These 34 bytes are valid JSON, and trailing blanks are still valid, so padding keeps the
  // request parseable; a size below 34 would cut it.
  std::string text = R"({"operation":"bogus","target":"t"})";
  text.resize(size, ' ');
  return text;
}

struct RunCase {
  const char* name;
  std::string stdin_bytes;
  std::string message;
};

// Requests that end before any operation flow runs, so every line is fixed.
TEST(EngineBinary, EndsEveryRunWithOneErrorLine) {
  // Roughly 70,000 bytes, so the 65,536-byte read ends inside the target string and the parser
  // reports EOF at column 65536.
  const std::string cut_string = R"({"operation":"bogus","target":")" + std::string(70000, 'a') + R"("})";
  std::string cut_in_character = padded_request(kMaxRequestBytes - 1);
  cut_in_character.back() = '"';   // keep it well-formed up to the cut...
  // The request is now 65,537 bytes. The read keeps 0xC3 but drops 0xA9, so UTF-8 validation fails
  // before the stray quote would matter.
  cut_in_character += "\xC3\xA9";  // ...which falls inside this character
  const std::string field_list = "expected one of `operation`, `target`, `api`, `route`, `quality`, `inputMode`";

  // Omitted fields take defaults and reach the operation check. Field names match
  // case-sensitively, null is rejected rather than defaulted, and a positional array of two items
  // is accepted while an array of one is not.
  const RunCase cases[] = {
      {"empty input", "", "EOF while parsing a value at line 1 column 0"},
      {"defaults reach the operation check", R"({"operation":"bogus","target":"t"})", "Unknown RUZA5 operation"},
      {"array of two", R"(["bogus","t"])", "Unknown RUZA5 operation"},
      {"array of one", R"(["bogus"])", "invalid length 1, expected struct Request with 6 elements at line 1 column 9"},
      {"key in another case", R"({"operation":"bogus","target":"t","Route":"x"})",
       "unknown field `Route`, " + field_list + " at line 1 column 41"},
      {"null api", R"({"operation":"bogus","target":"t","api":null})",
       "invalid type: null, expected a string at line 1 column 44"},
      {"number target", R"({"operation":"inspect","target":5})",
       "invalid type: integer `5`, expected path string at line 1 column 33"},
      {"trailing blanks accepted", "{\"operation\":\"bogus\",\"target\":\"t\"}\r\n \t\n\n", "Unknown RUZA5 operation"},
      {"trailing text", R"({"operation":"bogus","target":"t"} x)", "trailing characters at line 1 column 36"},
      {"invalid UTF-8", "{\"operation\":\"\xFF\",\"target\":\"t\"}", "stream did not contain valid UTF-8"},
      {"cut after 65,536 bytes", cut_string, "EOF while parsing a string at line 1 column 65536"},
      {"exactly 65,536 bytes", padded_request(kMaxRequestBytes), "Unknown RUZA5 operation"},
      {"bytes past the limit are never read", padded_request(kMaxRequestBytes) + "garbage", "Unknown RUZA5 operation"},
      {"cut inside a character", cut_in_character, "stream did not contain valid UTF-8"},
      {"capitalised operation", R"({"operation":"Inspect","target":"t"})", "Unknown RUZA5 operation"},
      {"bad quality before bad operation", R"({"operation":"Bogus","target":"t","quality":"ultra"})",
       "Unknown processing preset"},
      {"bad input mode", R"({"operation":"inspect","target":"t","inputMode":"mouse"})", "Unknown game input mode"},
      {"bad api", R"({"operation":"inspect","target":"t","api":"dx13"})", "Unknown graphics API"},
  };
  for (const auto& c : cases) {
    const auto run = run_engine_binary(c.stdin_bytes);
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_EQ(run.stdout_text, error_line(c.message) + "\n") << c.name;
    EXPECT_EQ(run.stderr_text, "") << c.name;
  }
}

TEST(EngineBinary, ClosedOutputDoesNotStopTheRun) {
  EngineInvocation invocation;
  invocation.stdin_bytes = R"({"operation":"bogus","target":"t"})";
  // Writes to the closed stdout fail, yet the run must still reach its normal exit code 1.
  invocation.close_stdout = true;
  const auto run = run_engine_binary(invocation);
  EXPECT_EQ(run.exit_code, 1);  // ended normally, not by a broken-pipe signal
}

TEST(EngineBinary, ReadsTheEnvironmentAndFolderItIsGiven) {
  // The request is read the same whatever the working folder and environment.
  test::TempDir dir;
  EngineInvocation invocation;
  invocation.stdin_bytes = R"(["inspect","t","auto","auto","auto","x"])";
  // The environment asks for native input mode, yet the request's sixth item, x, is still
  // rejected; the run happens in an empty temporary folder.
  invocation.env = {{"VELMORA_MODE", "native"}, {"VELMORA_API", std::nullopt}};
  invocation.working_dir = dir.path();
  const auto run = run_engine_binary(invocation);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], error_line("Unknown game input mode"));
}

TEST(RunEngine, AsksForAtMost64KiBAndCutsLongerInput) {
  std::ostringstream out;
  size_t asked = 0;
  int exit_code = 0;
  {
    ScopedEventCapture capture(out);
    exit_code = run_engine([&asked](size_t max_bytes) -> Result<std::string> {
      asked = max_bytes;
      // This is one byte more than was asked for. If run_engine did not cut the input to 65,536
      // bytes, the closing brace would be trailing text instead of producing the operation error
      // expected below.
      return padded_request(max_bytes) + "}";
    });
  }
  EXPECT_EQ(asked, 65536u);
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(out.str(), error_line("Unknown RUZA5 operation") + "\n");
}

TEST(RunEngine, AReadFailureEndsWithItsText) {
  std::ostringstream out;
  int exit_code = 0;
  {
    ScopedEventCapture capture(out);
    // The OS error text alone becomes the message, with no prefix.
    exit_code = run_engine([](size_t) -> Result<std::string> { return fail(platform::os_error(EIO)); });
  }
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(out.str(), error_line(platform::os_error_text(EIO)) + "\n");
}

TEST(RunEngine, AnExceptionEndsWithAnErrorLineNotASilentExit) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string message;
  };
  // bad_alloc gets the fixed out-of-memory message, other standard exceptions get their what()
  // text after a prefix, and anything else gets the words unknown exception.
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, std::string(kOutOfMemoryMessage)},
      {"a library's exception", [] { throw std::length_error("vector too long"); },
       "The engine stopped on an unexpected failure: vector too long"},
      {"anything else", [] { throw 42; }, "The engine stopped on an unexpected failure: unknown exception"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    int exit_code = 0;
    {
      ScopedEventCapture capture(out);
      exit_code = run_engine([&](size_t) -> Result<std::string> {
        c.thrower();
        return std::string();
      });
    }
    EXPECT_EQ(exit_code, 1) << c.name;
    EXPECT_EQ(out.str(), error_line(c.message) + "\n") << c.name;
  }
}

}  // namespace
}  // namespace corvane
