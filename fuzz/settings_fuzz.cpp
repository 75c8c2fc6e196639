// The application's settings.json as arbitrary bytes: the engine reads any
// file, falling back to the defaults for one it does not take, and what it
// takes as an object carries the values a general JSON reader sees there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "settings/settings_file.h"
#include "util/utf8.h"

namespace {

namespace fs = std::filesystem;

// LOCALAPPDATA of this fuzzing process, removed when it ends.
struct Scratch {
  fs::path root = corvane::platform::temp_directory() / ("corvane-settings-fuzz-" + std::to_string(::getpid()));
  Scratch() {
    fs::create_directories(root / "velmora");
    ::setenv("LOCALAPPDATA", root.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  static const Scratch scratch;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(settings_path(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const Settings loaded = load_settings();
  if (!util::is_valid_utf8(text)) {
    if (!(loaded == default_settings())) __builtin_trap();
    return 0;
  }
  auto settings = parse_settings(text);
  if (!settings) {
    if (!(loaded == default_settings())) __builtin_trap();
    return 0;
  }
  if (!(loaded == *settings)) __builtin_trap();
  const auto general = nlohmann::json::parse(text, nullptr, false);
  if (general.is_discarded()) __builtin_trap();
  if (!general.is_object()) return 0;
  if (general.contains("quality") && general["quality"] != settings->quality) __builtin_trap();
  if (general.contains("advanced_open") && general["advanced_open"] != settings->advanced_open) __builtin_trap();
  if (general.contains("game_overrides") && general["game_overrides"].is_object() &&
      general["game_overrides"].size() != settings->game_overrides.size()) {
    __builtin_trap();
  }
  return 0;
}
