/*
 * Matches substrings anywhere in the whole chain text, so a retryable text in any cause makes the
 * error retryable.
 */
#include "net/retry_rule.h"

#include <algorithm>
#include <string>

namespace corvane {

bool is_retryable_error(const Error& error) {
  std::string text = error.chain_text();
  return std::any_of(kRetryableErrorTexts.begin(), kRetryableErrorTexts.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string::npos; });
}

}  // namespace corvane
