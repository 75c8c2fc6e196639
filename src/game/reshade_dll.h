// reshade_dll.h — telling a ReShade build from another DLL of the same name
// (OptiScaler bundles carry ReShade's name too) by the file's own bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "game/author_handles.h"

namespace corvane {

// The most of a DLL whose bytes are searched for a component's name. The
// builds recognised by their bytes (ReShade, OptiScaler, dgVoodoo2,
// REFramework, Universal RTXMFG) are a few MiB to some tens of MiB; a larger
// file is none of them and counts as one that cannot be read. The search
// holds one piece of the file at a time.
inline constexpr uint64_t kDllSearchMaxBytes = 256ULL << 20;

// Smaller files are never a ReShade build.
inline constexpr uint64_t kReshadeDllMinBytes = 1024 * 1024;

// A file (links followed) of at least 1 MiB whose bytes contain "ReShade" and
// either the author's handle or no "OptiScaler". False when it cannot be read.
bool is_reshade_dll(const std::filesystem::path& path);

}  // namespace corvane
