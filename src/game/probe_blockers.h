// probe_blockers.h — the texts of the blocking problems the probe reports, in
// the user's words: anti-cheat, an unsupported GPU, a foreign Direct3D 9
// proxy and 32-bit Direct3D 12.
#pragma once

#include <string>
#include <string_view>

#include "gpu/gpu_types.h"

namespace corvane {

// For Easy Anti-Cheat with the hint on switching it off for single-player play.
std::string anticheat_blocker(std::string_view anticheat);

// The adapter's name and series, and how to skip the check.
std::string gpu_blocker(const GpuInfo& gpu);

// Its four gaps are runs of 14 spaces, as the desktop app has always shown it.
inline constexpr std::string_view kDirect3d9ProxyBlocker =
    "A d3d9.dll proxy is present that is not dgVoodoo2. DirectX 9 itself is not a dead              end -- "
    "DLSS 5 needs a D3D11/12 device, and dgVoodoo2 provides one, which is how a              D3D9 game can "
    "work here (#17, #37) -- but this tool cannot install behind another              wrapper. Replace it "
    "with dgVoodoo 2.87.5 (MS\\x86 or MS\\x64\\D3D9.dll plus              dgVoodoo.conf, OutputAPI = "
    "d3d11_fl11_0, VRAM >= 4096) and run Install again.";

inline constexpr std::string_view kDirect3d12On32BitBlocker =
    "32-bit game on Direct3D 12: RUZA5-Feeder's 32-bit add-on covers Direct3D 9 (through dgVoodoo2), 10 and "
    "11, but not 12.";

}  // namespace corvane
