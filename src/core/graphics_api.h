// graphics_api.h — the graphics API of a game and its display labels. The
// numbering is stored in the PCGamingWiki cache; keep it.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class GraphicsApi : uint8_t { Dx9 = 0, Dx10 = 1, Dx11 = 2, Dx12 = 3, Vulkan = 4, Unknown = 5 };

// "DX9", "DX10", "DX11", "DX12", "Vulkan", "API unknown".
std::string_view graphics_api_label(GraphicsApi api);

}  // namespace corvane
