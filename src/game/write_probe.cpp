#include "game/write_probe.h"

#include <utility>

#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A clash with an existing name is retried with a new random name this often.
constexpr int kProbeAttempts = 16;

FolderPredicate& write_refusal() {
  static FolderPredicate refuses;
  return refuses;
}

}  // namespace

bool folder_is_writable(const fs::path& folder) {
  if (const FolderPredicate& refuses = write_refusal(); refuses && refuses(folder)) return false;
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

ScopedWriteRefusal::ScopedWriteRefusal(FolderPredicate refuses) : previous_(std::move(write_refusal())) {
  write_refusal() = std::move(refuses);
}

ScopedWriteRefusal::~ScopedWriteRefusal() { write_refusal() = std::move(previous_); }

}  // namespace corvane
