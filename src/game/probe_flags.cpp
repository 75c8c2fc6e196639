/*
 * Derives GameInfo's presence flags from which files sit in the game folder, its add-on folder and
 * the shader folders. It must run after bitness and helper_mode are set, since both pick the
 * add-on name and the host64 layout. Most flags are a plain file check; a few combine checks so
 * that related flags stay exclusive or defer to a marker or manifest.
 */
#include "game/probe_flags.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "game/component_files.h"
#include "game/entry_kinds.h"
#include "game/marker.h"
#include "game/tree_scans.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMfgUnlockAddon = "renodx-mfgunlock.addon64";

// Files of other setups; the MFG unlock add-on alone is a setup of its own
// only when none of them is beside it.
constexpr std::array<std::string_view, 9> kBesideMfgUnlock = {
    "ruza5-feed.addon64",        "ruza5-feed.addon32",  "ruza5-feed-helper.addon64",
    "renodx-ruza5.addon64",      "renodx-dlss.addon64", "nvngx.dll.addon64",
    "standalone-dlssnr.addon64", kOptiScalerManifest,   kRtxmfgMarkerName,
};

bool present(const fs::path& folder, std::string_view name) { return names_regular_file(folder / name); }

// Returns true for an empty list and false at the first missing name.
bool all_present(const fs::path& folder, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (!present(folder, name)) return false;
  }
  return true;
}

}  // namespace

bool uses_host64_layout(const GameInfo& game) { return game.bitness == 32 || game.helper_mode; }

// Bitness is checked first, so a 32-bit game gets the 32-bit add-on name whatever helper_mode
// holds.
std::string_view feeder_addon_name(const GameInfo& game) {
  if (game.bitness == 32) return "ruza5-feed.addon32";
  if (game.helper_mode) return "ruza5-feed-helper.addon64";
  return "ruza5-feed.addon64";
}

bool is_unreal_game(const fs::path& exe) {
  const std::string stem = util::ascii_lowercase(util::path_text_lossy(exe.stem()));
  // The match uses the lowercased stem: Game-Win64-Shipping becomes game-win64-shipping and
  // matches. Otherwise the folder above the exe's folder must pass is_binaries_folder.
  if (stem.find("-shipping") != std::string::npos || stem.ends_with("shipping")) return true;
  const auto parent = parent_folder(exe.parent_path());
  return parent && is_binaries_folder(*parent);
}

void set_presence_flags(GameInfo& game) {
  const fs::path exe_folder = game_folder(game);
  const fs::path addons = addon_folder(game);
  const fs::path shaders = exe_folder / "reshade-shaders" / "Shaders";
  const fs::path textures = exe_folder / "reshade-shaders" / "Textures";
  const bool host64 = uses_host64_layout(game);

  const auto rtxmfg = read_rtxmfg_marker(exe_folder);
  const auto encore = read_encore_marker(exe_folder);
  // If either marker names dxgi.dll, that file belongs to the marker's setup, so has_reshade below
  // stays false even when is_reshade_dll accepts it.
  const bool marker_claims_dxgi = (rtxmfg && rtxmfg->dll_name == "dxgi.dll") || encore == "dxgi.dll";

  game.has_dx11_bridge =
      present(exe_folder, "ruza5-bridge.addon64") || present(exe_folder, "ruza5-dx11-bridge.addon64");
  game.has_optiscaler = present(exe_folder, kOptiScalerManifest);
  game.has_reshade = !game.has_optiscaler && !marker_claims_dxgi && is_reshade_dll(exe_folder / "dxgi.dll");
  game.has_shader_headers = all_present(shaders, {"ReShade.fxh", "ReShadeUI.fxh", "DrawText.fxh"});
  // The add-on name follows bitness and helper_mode, so a file of another variant does not count.
  game.has_feeder = present(exe_folder, feeder_addon_name(game)) && present(shaders, "RUZA5_Feed.fx");
  game.has_lumenite = present(shaders, "lumenite_Kernel.fx") && present(textures, "lumenite_bluenoise256.png");
  game.has_ruza5_addon = present(addons, "renodx-ruza5.addon64");
  game.has_ferrow_addon = present(addons, "renodx-dlss.addon64");
  game.has_dlssnr_model = present(addons, "nvngx_dlssnr.dll");
  game.has_dlss_runtime = present(addons, "nvngx_dlss.dll");
  // Both host64 flags stay false outside the host64 layout, whatever the add-on folder holds.
  game.has_host64_exe = host64 && present(addons, "ruza5-feed-host64.exe");
  game.has_host64_reshade = host64 && is_reshade_dll(addons / "dxgi.dll");
  game.re_engine = present(exe_folder, "re_chunk_000.pak");
  game.has_reframework = has_reframework_dll(exe_folder);
  game.has_neural_upstream = present(exe_folder, "nvngx.dll.addon64");
  game.has_aio = present(exe_folder, "standalone-dlssnr.addon64");
  // A marker sets exactly one of these two flags according to with_ruza5; with no marker, neither
  // is set.
  game.has_rtxmfg_only = rtxmfg && !rtxmfg->with_ruza5;
  game.has_rtxmfg_with_ruza5 = rtxmfg && rtxmfg->with_ruza5;
  game.has_encore = encore.has_value();
  game.has_mfg_unlock = present(exe_folder, kMfgUnlockAddon);
  // Checks the nine kBesideMfgUnlock names in the exe folder only; any one of them present clears
  // the flag.
  game.has_mfg_unlock_only =
      game.has_mfg_unlock && std::none_of(kBesideMfgUnlock.begin(), kBesideMfgUnlock.end(),
                                          [&](std::string_view name) { return present(exe_folder, name); });
  game.unreal = is_unreal_game(game.exe);
  const auto parent = parent_folder(exe_folder);
  // A missing parent folder counts as no match.
  game.unity = present(exe_folder, "UnityPlayer.dll") || (parent && present(*parent, "UnityPlayer.dll"));
  game.rt_likely = game_rt_likely(exe_folder);
}

}  // namespace corvane
