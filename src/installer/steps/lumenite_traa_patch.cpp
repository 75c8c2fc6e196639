#include "installer/steps/lumenite_traa_patch.h"

namespace corvane {

// Not written yet: the patch arrives with the LumeniteFX step. Until then the
// shader is left as placed and callers get nothing to report.
Result<std::optional<std::string>> patch_lumenite_traa(const std::filesystem::path& /*game_folder*/) {
  return std::nullopt;
}

}  // namespace corvane
