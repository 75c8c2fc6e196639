/*
 * Rethrows the stored exception and catches from most to least specific, so std::bad_alloc is
 * matched before the std::exception handler would take it.
 */
#include "util/caught_exception.h"

#include <new>

#include <fmt/format.h>

namespace corvane {

std::string caught_exception_text(const std::exception_ptr& caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemoryMessage);
  } catch (const std::exception& e) {
    return fmt::format(fmt::runtime(kUnexpectedFailureMessage), e.what());
  } catch (...) {
    return fmt::format(fmt::runtime(kUnexpectedFailureMessage), "unknown exception");
  }
}

}  // namespace corvane
