/*
 * Checks when a game needs a separate DX11 bridge. addon_bridges_dx11 decides from a marker tag
 * whether an add-on build already bridges DX11 itself. needs_separate_dx11_bridge combines that
 * answer with the game's native_dlss flag, its graphics API and the marker file read from
 * addon_folder(game).
 */
#include "game/dx11_bridge.h"

#include <optional>

#include <gtest/gtest.h>

#include "game/marker.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(Dx11Bridge, AddonBuildsFromEightBridgeDx11) {
  struct Case {
    const char* tag;
    bool bridges;
  };
  // Only the exact lower-case prefix counts, and the version compares as a number: 12.1 passes
  // although "12" sorts before "8" as text, and 7.99 stays below 8.
  const Case cases[] = {
      {"renodx-ruza5-8.0", true},     {"renodx-ruza5-12.1", true},   {"renodx-ruza5-8", true},
      {"renodx-ruza5-4.70", false},   {"renodx-ruza5-7.99", false},  {"", false},
      {"renodx-ruza5-", false},       {"renodx-dlss-RQ-9.0", false}, {"RENODX-RUZA5-9.0", false},
      {"renodx-ruza5-v8-beta", true},  // pre-release numbers before the marker still count
      {"renodx-ruza5-beta8", false},   // ... but digits after it do not
  };
  for (const auto& c : cases) EXPECT_EQ(addon_bridges_dx11(c.tag), c.bridges) << c.tag;
}

TEST(Dx11Bridge, SeparateBridgeOnlyForNativeDx11WithoutBridgingBuild) {
  struct Case {
    const char* name;
    bool native_dlss;
    GraphicsApi api;
    uint8_t bitness;
    std::optional<std::string_view> marker;  // written into the add-on folder
    bool needs;
  };
  const Case cases[] = {
      {"no marker", true, GraphicsApi::Dx11, 64, std::nullopt, true},
      {"build 8.0 with blank lines", true, GraphicsApi::Dx11, 64, "\n\nrenodx-ruza5-8.0\r\n\n", false},
      {"build 4.70", true, GraphicsApi::Dx11, 64, "renodx-ruza5-4.70", true},
      {"marker not UTF-8", true, GraphicsApi::Dx11, 64, "renodx-ruza5-8.0\xff", true},
      {"empty marker", true, GraphicsApi::Dx11, 64, "", true},
      {"DX12 without marker", true, GraphicsApi::Dx12, 64, std::nullopt, false},
      {"DX12 old build", true, GraphicsApi::Dx12, 64, "renodx-ruza5-4.55", false},
      {"Feeder path", false, GraphicsApi::Dx11, 64, std::nullopt, false},
      // 32-bit games keep their add-ons in host64; the marker is read there.
      {"32-bit build 9.1", true, GraphicsApi::Dx11, 32, "renodx-ruza5-9.1", false},
  };
  // A bridge is needed only for native_dlss Dx11 games whose marker is missing, empty, not UTF-8
  // or older than 8. Blank lines and the \r around the tag are ignored.
  for (const auto& c : cases) {
    test::TempDir dir;
    GameInfo game;
    game.exe = dir / "Game.exe";
    game.native_dlss = c.native_dlss;
    game.api = c.api;
    game.bitness = c.bitness;
    if (c.marker) test::write_file(addon_folder(game) / kRuza5AddonMarker, *c.marker);
    EXPECT_EQ(needs_separate_dx11_bridge(game), c.needs) << c.name;
  }
}

TEST(Dx11Bridge, OversizedMarkerCountsAsUnreadable) {
  test::TempDir dir;
  GameInfo game;
  game.exe = dir / "Game.exe";
  game.native_dlss = true;
  game.api = GraphicsApi::Dx11;
  std::string huge = "renodx-ruza5-8.0";
  huge.append(kMarkerMaxBytes, ' ');
  // With bitness left at its default, the marker is looked up beside Game.exe.
  dir.write(std::string(kRuza5AddonMarker), huge);
  // kMarkerMaxBytes spaces push the file past the size limit, so the marker is unreadable and the
  // bridge is needed. The same tag with three trailing spaces is trimmed and read.
  EXPECT_TRUE(needs_separate_dx11_bridge(game));
  dir.write(std::string(kRuza5AddonMarker), "renodx-ruza5-8.0   ");
  EXPECT_FALSE(needs_separate_dx11_bridge(game));
}

}  // namespace
}  // namespace corvane
