// retry_rule.h — which failed network requests are worth repeating: the
// error's whole chain text holds one of the retryable texts. The attempt
// count and the waits between attempts belong to the same rule.
#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "util/error.h"

namespace corvane {

// Searched case-sensitively, in this order, in Error::chain_text().
inline constexpr std::array<std::string_view, 6> kRetryableErrorTexts = {
    "error sending request", "Connect", "corrupt message", "connection", "timed out", "reset",
};

inline constexpr int kMaxRequestAttempts = 4;

// True when the error's chain text holds one of kRetryableErrorTexts.
bool is_retryable_error(const Error& error);

// The wait after failed attempt `attempt` (1-based): 2, 4, then 6 seconds.
inline std::chrono::seconds retry_wait(int attempt) { return std::chrono::seconds(2 * attempt); }

}  // namespace corvane
