/*
 * Reads the version in a DLSS 5 add-on tag to tell whether that build bridges DX11 itself. It also
 * reads the placed add-on's marker to decide whether a native-DLSS DX11 game still needs the
 * separate bridge.
 */
#include "game/dx11_bridge.h"

#include "core/version_order.h"
#include "game/marker.h"

namespace corvane {
namespace {

constexpr std::string_view kRuza5TagPrefix = "renodx-ruza5-";
constexpr uint64_t kFirstBridgingMajor = 8;

}  // namespace

bool addon_bridges_dx11(std::string_view tag) {
  if (!tag.starts_with(kRuza5TagPrefix)) return false;
  const VersionKey key = parse_version_key(tag, kRuza5TagPrefix.size());
  return !key.numbers.empty() && key.numbers.front() >= kFirstBridgingMajor;
}

bool needs_separate_dx11_bridge(const GameInfo& game) {
  if (!game.native_dlss || game.api != GraphicsApi::Dx11) return false;
  const auto marker = read_marker(addon_folder(game) / kRuza5AddonMarker);
  // A missing or unreadable marker counts as needing the bridge, since nothing shows that the
  // add-on bridges DX11.
  return !marker || !addon_bridges_dx11(*marker);
}

}  // namespace corvane
