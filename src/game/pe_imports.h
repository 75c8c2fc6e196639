// pe_imports.h — what a program's imports say about its graphics API: the API
// its import list names, whether a d3d9.dll import means real Direct3D 9
// rendering, and two folder probes beside it (the Agility SDK's
// D3D12Core.dll and the game's own DLLs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/graphics_api.h"

namespace corvane {

// True when some element equals `name` exactly.
bool contains_name(const std::vector<std::string>& names, std::string_view name);

// The API named first by these lowercase imports: d3d12, d3d11, d3d10(_1),
// vulkan-1, d3d9; Unknown otherwise.
GraphicsApi api_from_imports(const std::vector<std::string>& imports);

// False when the file also imports another graphics API or imports from
// d3d9.dll only the profiling markers (D3DPERF_*); true otherwise, also when
// the import tables cannot be read.
bool d3d9_really_used(const std::filesystem::path& path);

// The decision of d3d9_really_used for a file already held in memory.
bool d3d9_really_used_in_bytes(std::string_view file);

// D3D12\D3D12Core.dll below the folder, else D3D12Core.dll in it; none when
// neither is a regular file.
std::optional<std::filesystem::path> find_d3d12_core(const std::filesystem::path& folder);

struct ForeignDll {
  std::filesystem::path path;
  uint64_t size = 0;
};

// The folder's DLLs other than graphics runtimes, NVIDIA's DLSS libraries and
// ReShade, in listing order; entries that cannot be read are passed over.
std::vector<ForeignDll> list_foreign_dlls(const std::filesystem::path& folder);

}  // namespace corvane
