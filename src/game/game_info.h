// game_info.h — GameInfo, the inspection record of one game executable that
// every other subsystem decides by. The probe builds it afresh each time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/graphics_api.h"
#include "gpu/gpu_types.h"

namespace corvane {

struct GameInfo {
  std::filesystem::path exe;
  std::vector<std::string> blockers;  // anti-cheat, GPU, Direct3D 9 proxy, 32-bit Direct3D 12
  std::optional<GpuInfo> gpu;
  std::optional<std::string> anticheat;
  bool native_dlss = false;
  bool has_dx11_bridge = false;
  bool has_optiscaler = false;
  bool has_reshade = false;
  bool has_shader_headers = false;
  bool has_feeder = false;
  bool has_lumenite = false;
  bool has_ruza5_addon = false;
  bool has_ferrow_addon = false;
  bool has_dlssnr_model = false;
  bool has_dlss_runtime = false;
  bool ships_dlss = false;
  bool has_host64_exe = false;
  bool has_host64_reshade = false;
  bool helper_mode = false;
  bool re_engine = false;
  bool has_reframework = false;
  bool has_neural_upstream = false;
  bool has_aio = false;
  bool has_rtxmfg_only = false;
  bool has_rtxmfg_with_ruza5 = false;
  bool has_encore = false;
  bool has_mfg_unlock = false;
  bool has_mfg_unlock_only = false;
  bool unreal = false;
  bool unity = false;
  bool rt_likely = false;
  GraphicsApi api = GraphicsApi::Unknown;           // after the VELMORA_API override
  GraphicsApi detected_api = GraphicsApi::Unknown;  // as detected
  uint8_t bitness = 64;
};

}  // namespace corvane

namespace corvane {

// The executable's parent folder.
std::filesystem::path game_folder(const GameInfo& game);

// The folder holding the game's ReShade add-ons: the game folder, or its
// "host64" subfolder for 32-bit games and the Feeder's helper mode.
std::filesystem::path addon_folder(const GameInfo& game);

}  // namespace corvane
