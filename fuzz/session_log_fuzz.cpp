// The last-session status's text judgement on arbitrary log bytes: decoded,
// judged in OptiScaler mode and searched for ReShade's executable without a
// crash, and the status keeps its shape whatever the log holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/utf8.h"
#include "verification/journal_progress.h"
#include "verification/optiscaler_status.h"
#include "verification/reshade_status.h"

namespace {

size_t count_chars(std::string_view text) {
  size_t chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = util::utf8_lossy(input);

  const SessionStatus status = judge_optiscaler_log(text);
  if (status.findings.size() != 2 || status.findings[0].level != kStatusLevelOk) __builtin_trap();
  if (status.state == SessionState::Failed &&
      (count_chars(status.summary) > kFailureTextChars || !util::is_valid_utf8(status.summary))) {
    __builtin_trap();
  }
  const bool verified = status.state == SessionState::Verified;
  if (verified != (status.total_ms.has_value() && status.model_ms.has_value())) __builtin_trap();
  if (verified && (status.samples == 0 || *status.model_ms > *status.total_ms + 0.02)) __builtin_trap();

  const std::string exe = reshade_log_executable(text);
  if (exe.find('\n') != std::string::npos || exe.find('\'') != std::string::npos) __builtin_trap();
  (void)exe_path_key(exe);

  (void)journal_unfinished(input);
  return 0;
}
