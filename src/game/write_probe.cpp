#include "game/write_probe.h"

#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A clash with an existing name is retried with a new random name this often.
constexpr int kProbeAttempts = 16;

}  // namespace

bool folder_is_writable(const fs::path& folder) {
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    const fs::path probe = folder / (".tmp" + platform::random_name(6));
    const auto created = platform::create_new_file(probe);
    if (!created) return false;
    if (*created) {
      // The folder took a new file, which answers the probe; a probe file
      // that cannot be removed again changes nothing about that answer.
      (void)platform::remove_file(probe);
      return true;
    }
  }
  return false;
}

bool accept_any_folder(const fs::path&) { return true; }

}  // namespace corvane
