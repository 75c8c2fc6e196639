/*
 * Checks at compile time that INSTALL_STEPS lines up with StepId, and formats a finished step's
 * file list for its Done event.
 */
#include "installer/step_contract.h"

namespace corvane {

// install_step indexes INSTALL_STEPS by StepId, so a misplaced entry would give a step the wrong
// label.
static_assert(
    [] {
      for (size_t i = 0; i < INSTALL_STEPS.size(); ++i) {
        if (static_cast<size_t>(INSTALL_STEPS[i].id) != i) return false;
      }
      return true;
    }(),
    "INSTALL_STEPS must be indexed by StepId");

std::string step_done_detail(const StepFiles& files) {
  if (files.empty()) return "already present";
  std::string detail;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) detail += ", ";
    detail += files[i];
  }
  return detail;
}

}  // namespace corvane
