/*
 * Builds a GameInfo for one executable in a fixed order. First come the existence and
 * parent-folder checks, the Store-copy check and exe_bitness, any of which ends the probe with an
 * error. After that, each finding only adds to `blockers` or sets fields. Later steps read earlier
 * results: choose_mode needs bitness and api, and set_presence_flags needs bitness and
 * helper_mode, so probe_game must keep this order of calls. The two public wrappers differ only in
 * whether the Store folder's write test runs.
 */
#include "game/probe.h"

#include <fmt/format.h>

#include "game/anticheat.h"
#include "game/api_detection.h"
#include "game/component_files.h"
#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "game/probe_blockers.h"
#include "game/probe_flags.h"
#include "game/store_copy.h"
#include "game/tree_scans.h"
#include "game/write_probe.h"
#include "gpu/gpu.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// An unset variable reads as empty text, which matches none of the values its callers compare
// against, so their defaults stand.
std::string lowercase_env(std::string_view name) {
  return util::ascii_lowercase(platform::env_text(name).value_or(""));
}

// A Store copy must open for reading and, for a write, accept new files.
Result<void> check_store_copy(const fs::path& exe, const fs::path& exe_folder, bool skip_write_test) {
  const auto store_root = find_store_root(exe_folder);
  if (!store_root) return {};
  const bool opens = platform::FileReader::open(exe).has_value();
  // Because of the && order, folder_is_writable runs only when the exe opened and the write test
  // is not skipped. A folder with no Store root passes unchecked.
  if (opens && (skip_write_test || folder_is_writable(exe_folder))) return {};
  return fail(store_copy_message(*store_root));
}

void add_anticheat(GameInfo& game) {
  game.anticheat = find_game_anticheat(game.exe);
  // game.anticheat is recorded even when anticheat_ignored() suppresses the blocker.
  if (game.anticheat && !anticheat_ignored()) game.blockers.push_back(anticheat_blocker(*game.anticheat));
}

void add_gpu(GameInfo& game) {
  game.gpu = primary_gpu();
  if (!game.gpu) return;
  const bool unsupported = game.gpu->series == GpuSeries::NoTensorCores || game.gpu->series == GpuSeries::NotNvidia;
  // Finding no adapter adds no blocker; only the two listed series do, and only unless
  // gpu_check_skipped() holds.
  if (unsupported && !gpu_check_skipped()) game.blockers.push_back(gpu_blocker(*game.gpu));
}

// A d3d9.dll proxy that is neither dgVoodoo2 nor paired with a dxgi.dll.
void add_direct3d9_proxy(GameInfo& game, const fs::path& exe_folder) {
  if (names_regular_file(exe_folder / "d3d9.dll") && !names_regular_file(exe_folder / "dxgi.dll") &&
      !has_dgvoodoo(exe_folder)) {
    game.blockers.emplace_back(kDirect3d9ProxyBlocker);
  }
}

GraphicsApi effective_api(GraphicsApi detected) {
  const std::string value = lowercase_env(kApiOverrideVariable);
  // The value is lowercased first, so D3D12 and dx12 both select Dx12; any other value keeps the
  // detected API.
  if (value == "dx11" || value == "d3d11") return GraphicsApi::Dx11;
  if (value == "dx12" || value == "d3d12") return GraphicsApi::Dx12;
  return detected;
}

void choose_mode(GameInfo& game, const fs::path& exe_folder) {
  if (game.bitness == 32) {
    // A 32-bit game returns before the native/helper choice, leaving ships_dlss, native_dlss and
    // helper_mode as GameInfo sets them.
    if (game.api == GraphicsApi::Dx12) game.blockers.emplace_back(kDirect3d12On32BitBlocker);
    return;  // the Feeder's 32-bit add-on in host64; no DLSS of the game's own
  }
  game.ships_dlss = game_ships_dlss(exe_folder);
  const std::string mode = lowercase_env(kModeVariable);
  // An unset mode follows ships_dlss; no value appears in both lists, so the two checks never
  // conflict.
  bool native = game.ships_dlss;
  if (mode == "feeder" || mode == "nodlss" || mode == "no-dlss") native = false;
  if (mode == "native" || mode == "dlss") native = true;
  game.native_dlss = native;
  game.helper_mode =
      !native && (game.api == GraphicsApi::Dx10 || names_regular_file(exe_folder / "ruza5-feed-helper.addon64"));
}

}  // namespace

Result<GameInfo> probe_game(const fs::path& exe, bool skip_write_test) {
  if (!names_regular_file(exe)) return fail(fmt::format("game executable not found: {}", util::path_text_lossy(exe)));
  const fs::path exe_folder = exe.parent_path();
  if (exe_folder.empty()) return fail("exe has no parent directory");
  if (auto store = check_store_copy(exe, exe_folder, skip_write_test); !store) {
    return fail(std::move(store.error()));
  }
  const auto bitness = exe_bitness(exe);
  if (!bitness) return fail(bitness.error());

  GameInfo game;
  game.exe = exe;
  game.bitness = *bitness;
  add_anticheat(game);
  add_gpu(game);
  add_direct3d9_proxy(game, exe_folder);
  game.detected_api = detect_graphics_api(exe);
  game.api = effective_api(game.detected_api);
  choose_mode(game, exe_folder);
  set_presence_flags(game);
  return game;
}

Result<GameInfo> probe_game_for_write(const fs::path& exe) { return probe_game(exe, false); }

Result<GameInfo> probe_game_read_only(const fs::path& exe) { return probe_game(exe, true); }

}  // namespace corvane
