// Files a game folder holds that others wrote, as arbitrary bytes: a marker
// beside a component, a line of the AIO add-on's manifest, a Steam app
// manifest, the Feeder's log. The first byte picks which. Reading never
// crashes; a marker comes back trimmed or not at all; a manifest line never
// names a file outside the game folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "game/marker.h"
#include "game/steam_app_id.h"
#include "installer/step_kit.h"
#include "platform/files.h"
#include "settings/feeder_config.h"
#include "util/trim.h"

namespace {

namespace fs = std::filesystem;

// One folder per fuzzing process: a Steam library with one game in it.
struct Scratch {
  fs::path root = corvane::platform::temp_directory() / ("corvane-game-files-fuzz-" + std::to_string(::getpid()));
  fs::path steamapps = root / "steamapps";
  fs::path game = steamapps / "common" / "Fuzz Game";
  Scratch() { fs::create_directories(game); }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const Scratch& scratch() {
  static const Scratch folders;
  return folders;
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Scratch& s = scratch();
  switch (data[0] % 4) {
    case 0: {
      const fs::path marker = s.game / "dxgi.dll.velmora";
      write(marker, bytes);
      const auto tag = read_marker(marker);
      if (tag && util::trim_white_space(*tag) != *tag) __builtin_trap();
      if (tag && tag->size() > bytes.size()) __builtin_trap();
      break;
    }
    case 1: {
      const auto parts = kit::safe_path_parts(bytes);
      if (!parts) break;
      for (const std::string& part : *parts) {
        if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\:") != std::string::npos) {
          __builtin_trap();
        }
      }
      const auto path = kit::join_without_links(s.game, *parts);
      if (path && !parts->empty() && path->lexically_normal().string().rfind(s.game.string() + "/", 0) != 0) {
        __builtin_trap();
      }
      break;
    }
    case 2: {
      write(s.steamapps / "appmanifest_480.acf", bytes);
      const auto id = steam_app_id(s.game / "Game.exe");
      if (id && *id != 480) __builtin_trap();
      break;
    }
    default:
      write(s.game / "ruza5-feed.log", bytes);
      (void)work_resolution_refused(s.game);
      break;
  }
  return 0;
}
