// caught_exception.h — the user's words for an exception the engine catches
// where its own code meets a library's (or memory runs out): a step of the
// install, and the last line of a run.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kOutOfMemoryMessage =
    "The engine ran out of memory. Close other programs and try again.";
// {} is the exception's own text, or "unknown exception" when it has none.
inline constexpr std::string_view kUnexpectedFailureMessage = "The engine stopped on an unexpected failure: {}";

// kOutOfMemoryMessage for std::bad_alloc, kUnexpectedFailureMessage with
// what() for any other std::exception, and with "unknown exception" for
// anything else thrown. `caught` must hold an exception.
std::string caught_exception_text(const std::exception_ptr& caught);

}  // namespace corvane
