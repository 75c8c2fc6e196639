/*
 * Maps each GraphicsApi to its display label; Unknown, and any stored number outside the enum,
 * leaves the switch and gets "API unknown".
 */
#include "core/graphics_api.h"

namespace corvane {

std::string_view graphics_api_label(GraphicsApi api) {
  switch (api) {
    case GraphicsApi::Dx9: return "DX9";
    case GraphicsApi::Dx10: return "DX10";
    case GraphicsApi::Dx11: return "DX11";
    case GraphicsApi::Dx12: return "DX12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Unknown: break;
  }
  return "API unknown";
}

}  // namespace corvane
