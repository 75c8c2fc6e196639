/*
 * Tests the JSON event lines. Each event is one line whose keys, nested ones included, come in
 * ascending byte order. Strings are escaped only as far as JSON requires, and step states are
 * written by their enumerator names. Events go to the stream given to ScopedEventCapture, and
 * every test reads that stream only after the capture's block has closed. A failed output stream
 * must never make an emit throw, and ProgressFn must call whatever callable it was made from.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace corvane {
namespace {

// Comparing bytes puts "Zeta" before "alpha" and "zeta", and puts a key whose first byte is above
// 0x7F after every ASCII key. The event's own "event" key is sorted in among the others rather
// than written first.
TEST(EventLines, KeysComeInByteOrder) {
  std::ostringstream out;
  {
    ScopedEventCapture capture(out);
    nlohmann::json data;
    data["zeta"] = 1;
    data["Zeta"] = 2;
    data["alpha"] = {{"b", true}, {"a", nullptr}, {"\xC3\xA9", 3}, {"B", "x"}};
    emit_result_event(std::move(data));
    emit_error_event("Something failed: try again");
    // 18446744073709551615 is the largest uint64_t value, and the expected line shows it is
    // written in full with no loss to a double.
    emit_step_event(2, 18446744073709551615ULL, "ReShade", StepState::Done, "dxgi.dll (6.3.0)");
    emit_progress_event(42, "Backing up game files\xE2\x80\xA6");
  }
  EXPECT_EQ(out.str(),
            "{\"data\":{\"Zeta\":2,\"alpha\":{\"B\":\"x\",\"a\":null,\"b\":true,\"\xC3\xA9\":3},\"zeta\":1},"
            "\"event\":\"result\"}\n"
            "{\"event\":\"error\",\"message\":\"Something failed: try again\"}\n"
            "{\"detail\":\"dxgi.dll (6.3.0)\",\"event\":\"step\",\"index\":2,\"name\":\"ReShade\",\"state\":\"Done\","
            "\"total\":18446744073709551615}\n"
            "{\"event\":\"progress\",\"message\":\"Backing up game files\xE2\x80\xA6\",\"percent\":42}\n");
}

TEST(EventLines, StepStatesAreWrittenByName) {
  std::ostringstream out;
  {
    ScopedEventCapture capture(out);
    emit_step_event(0, 1, "n", StepState::Start, "");
    emit_step_event(0, 1, "n", StepState::Error, "boom");
  }
  EXPECT_EQ(out.str(),
            "{\"detail\":\"\",\"event\":\"step\",\"index\":0,\"name\":\"n\",\"state\":\"Start\",\"total\":1}\n"
            "{\"detail\":\"boom\",\"event\":\"step\",\"index\":0,\"name\":\"n\",\"state\":\"Error\",\"total\":1}\n");
}

TEST(EventLines, EscapesOnlyWhatJsonRequires) {
  std::ostringstream out;
  {
    ScopedEventCapture capture(out);
    emit_error_event("a\"b\\c/d\n\t\x01\x7f \xE2\x80\xA6");
    // The invalid byte becomes the three bytes expected below, and the rest of the message is
    // kept.
    emit_error_event("bad \xFF byte");  // never throws; the byte is replaced
  }
  EXPECT_EQ(out.str(),
            "{\"event\":\"error\",\"message\":\"a\\\"b\\\\c/d\\n\\t\\u0001\x7f \xE2\x80\xA6\"}\n"
            "{\"event\":\"error\",\"message\":\"bad \xEF\xBF\xBD byte\"}\n");
}

// With badbit set before the capture starts, every write fails, yet emitting must still return
// without throwing.
TEST(EventLines, UnwritableOutputIsIgnored) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  ScopedEventCapture capture(out);
  EXPECT_NO_THROW(emit_progress_event(5, "x"));
  out.exceptions(std::ios::badbit);  // even a stream that throws on failure
  EXPECT_NO_THROW(emit_progress_event(6, "y"));
}

// report_twice takes a ProgressFn by value and calls it twice. It is called with a named lambda,
// then with a temporary lambda that lives only for that call, and later with the plain function
// emit_progress_event. calls[2] is therefore (10, "temporary").
TEST(ProgressFn, CallsTheCallableItRefersTo) {
  std::vector<std::pair<int, std::string>> calls;
  auto record = [&calls](uint8_t percent, std::string_view message) { calls.emplace_back(percent, message); };
  auto report_twice = [](ProgressFn progress) {
    progress(10, "first");
    progress(100, "second");
  };
  report_twice(record);
  report_twice([&calls](uint8_t percent, std::string_view) { calls.emplace_back(percent, "temporary"); });
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (std::pair<int, std::string>{10, "first"}));
  EXPECT_EQ(calls[1], (std::pair<int, std::string>{100, "second"}));
  EXPECT_EQ(calls[3], (std::pair<int, std::string>{100, "temporary"}));

  std::ostringstream out;
  {
    ScopedEventCapture capture(out);
    // Passing the emitter itself turns each progress call into one progress event line.
    report_twice(emit_progress_event);
  }
  EXPECT_EQ(out.str(),
            "{\"event\":\"progress\",\"message\":\"first\",\"percent\":10}\n"
            "{\"event\":\"progress\",\"message\":\"second\",\"percent\":100}\n");
}

}  // namespace
}  // namespace corvane
