/*
 * Tests the checks that recognise components already present in a game folder. Proxy DLLs are
 * recognised by size and embedded names, wrapper and hook DLLs by config files or text, and
 * .velmora marker files name the DLL an install placed. binary_with builds each binary, so a check
 * sees only the texts a row supplies.
 */
#include "game/component_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// `size` bytes holding each of `texts` once, padded with zeros.
std::string binary_with(size_t size, std::initializer_list<std::string_view> texts) {
  std::string bytes(size, '\0');
  // Texts start at offset 4096 with 4096 zero bytes between them; with two texts of 7 and 10
  // bytes, the second starts at 4096 + 7 + 4096 = 8199.
  size_t at = 4096;
  for (std::string_view text : texts) {
    bytes.replace(at, text.size(), text);
    at += text.size() + 4096;
  }
  return bytes;
}

constexpr size_t kMiB = 1'048'576;

// The ReShade name needs a file of about a megabyte: 1 MiB passes, 900 KiB does not. The bundle
// text rules a file out unless the author string is present too, and the name must match in its
// exact case.
TEST(IsReshadeDll, SizeNameAndTheOptiScalerRule) {
  struct Case {
    const char* name;
    std::string bytes;
    bool reshade;
  };
  const Case cases[] = {
      {"plain ReShade", binary_with(kMiB, {"ReShade"}), true},
      {"900 KiB", binary_with(900 * 1024, {"ReShade"}), false},
      {"OptiScaler bundle", binary_with(2 * kMiB, {"ReShade", "OptiScaler"}), false},
      {"official build beside OptiScaler text", binary_with(2 * kMiB, {"ReShade", "OptiScaler", "crosire"}), true},
      {"case differs", binary_with(2 * kMiB, {"reshade"}), false},
      {"no name", binary_with(2 * kMiB, {"crosire"}), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(is_reshade_dll(dir.write("dxgi.dll", c.bytes)), c.reshade) << c.name;
  }
  TempDir dir;
  // A missing path and a directory are both reported as not ReShade.
  EXPECT_FALSE(is_reshade_dll(dir / "dxgi.dll"));
  fs::create_directories(dir / "dxgi.dll");
  EXPECT_FALSE(is_reshade_dll(dir / "dxgi.dll"));
}

TEST(IsReshadeDll, FollowsLinks) {
  TempDir dir;
  const fs::path real = dir.write("ReShade64.dll", binary_with(kMiB, {"ReShade"}));
  fs::create_symlink(real, dir / "dxgi.dll");
  EXPECT_TRUE(is_reshade_dll(dir / "dxgi.dll"));
}

// A config file or control panel executable is enough. Otherwise d3d9.dll must hold the wrapper
// name in ASCII of any case, or in UTF-16LE at any offset, with a zero byte after every letter.
TEST(HasDgvoodoo, ConfigFilesOrTheNameInsideD3d9) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool dgvoodoo;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"conf", "dgVoodoo.conf", "", true},
      {"control panel", "dgVoodooCpl.exe", "", true},
      {"ascii any case", "d3d9.dll", "MZ....DGVOODOO 2.87"s, true},
      {"utf-16le at an odd offset", "d3d9.dll", "MZx" + "d\0G\0v\0o\0o\0D\0o\0o\0"s, true},
      {"another wrapper", "d3d9.dll", "MZ d3d9 proxy by someone else, long enough"s, false},
      {"broken utf-16", "d3d9.dll", "MZd\0g\0V\0o\0o\0d\0o\0o"s, false},  // last letter has no zero byte
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, c.bytes);
    EXPECT_EQ(has_dgvoodoo(dir.path()), c.dgvoodoo) << c.name;
  }
  TempDir empty;
  EXPECT_FALSE(has_dgvoodoo(empty.path()));
}

TEST(IsRtxmfgDll, SizeBoundsAreInclusive) {
  struct Case {
    size_t size;
    bool rtxmfg;
  };
  // The size window runs from 1 MiB to 64 MiB, both ends included.
  const Case cases[] = {{kMiB - 1, false}, {kMiB, true}, {64 * kMiB, true}, {64 * kMiB + 1, false}};
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(is_rtxmfg_dll(dir.write("version.dll", binary_with(c.size, {"RTXMFG-Universal"}))), c.rtxmfg) << c.size;
  }
  TempDir dir;
  // The full RTXMFG-Universal text is required; RTXMFG alone fails even at 2 MiB.
  EXPECT_FALSE(is_rtxmfg_dll(dir.write("version.dll", binary_with(2 * kMiB, {"RTXMFG"}))));
}

TEST(HasReframeworkDll, ProjectNameOrAuthorInDinput8) {
  TempDir dir;
  EXPECT_FALSE(has_reframework_dll(dir.path()));
  dir.write("dinput8.dll", "MZ some other input hook");
  EXPECT_FALSE(has_reframework_dll(dir.path()));
  dir.write("dinput8.dll", "MZ built by praydog");
  // Either the author name or the project name in dinput8.dll is enough; other dinput8 hooks do
  // not count.
  EXPECT_TRUE(has_reframework_dll(dir.path()));
  dir.write("dinput8.dll", "MZ REFramework nightly");
  EXPECT_TRUE(has_reframework_dll(dir.path()));
}

TEST(HasExistingIntegration, AnyProxyOrAddonOfAnotherSetup) {
  for (const char* name : {"dxgi.dll", "d3d11.dll", "d3d12.dll", "version.dll", "winmm.dll", "winhttp.dll",
                           "OptiScaler.dll", "renodx-ruza5.addon64", "renodx-rq.addon64"}) {
    TempDir dir;
    dir.write(name, "x");
    // Any of these names counts even when the file holds nothing but one byte.
    EXPECT_TRUE(has_existing_integration(dir.path())) << name;
  }
  TempDir dir;
  dir.write("d3d9.dll", "x");
  dir.write("dinput8.dll", "x");
  EXPECT_FALSE(has_existing_integration(dir.path()));
  fs::create_directories(dir / "version.dll");  // anything whose metadata can be read
  EXPECT_TRUE(has_existing_integration(dir.path()));
  TempDir dangling;
  fs::create_symlink(dangling / "missing", dangling / "dxgi.dll");
  // A dangling link's metadata cannot be read through it, so it does not count.
  EXPECT_FALSE(has_existing_integration(dangling.path()));
}

// Line two, trimmed of spaces and CR, must be valid UTF-8 and a bare file name for a regular file
// beside the marker. Either slash, a parent reference, a blank line or a missing line gives
// nullopt.
TEST(ReadEncoreMarker, LineTwoMustBeABareNameOfAFileBesideIt) {
  struct Case {
    const char* marker;
    std::optional<std::string> dll;
  };
  const Case cases[] = {
      {"v1.2\nrtx-encore.dll\n123", "rtx-encore.dll"},
      {"v1.2\r\n  rtx-encore.dll \r\n123", "rtx-encore.dll"},
      {"v1.2\nsub\\rtx-encore.dll\n123", std::nullopt},
      {"v1.2\nsub/rtx-encore.dll\n123", std::nullopt},
      {"v1.2\n../rtx-encore.dll", std::nullopt},
      {"v1.2\nmissing.dll\n123", std::nullopt},
      {"v1.2\n \n123", std::nullopt},
      {"v1.2", std::nullopt},
      {"v1.2\nrtx-encore.dll\xff\n123", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("rtx-encore.dll", "MZ");
    dir.write("sub/rtx-encore.dll", "MZ");
    dir.write("rtx-encore.dll.velmora", c.marker);
    EXPECT_EQ(read_encore_marker(dir.path()), c.dll) << c.marker;
  }
  TempDir dir;
  EXPECT_EQ(read_encore_marker(dir.path()), std::nullopt);
  fs::create_directories(dir / "folder.dll");
  dir.write("rtx-encore.dll.velmora", "v1\nfolder.dll\n1");
  EXPECT_EQ(read_encore_marker(dir.path()), std::nullopt);  // not a regular file
}

// The same rules apply to line two. A fourth line equal to with-ruza5 after trimming, in exactly
// that case, sets the flag. winmm.dll is rejected because no such file exists in the folder.
TEST(ReadRtxmfgMarker, DllNameAndTheBesideDlss5Flag) {
  struct Case {
    const char* marker;
    std::optional<RtxmfgMarkerDll> result;
  };
  const Case cases[] = {
      {"v3.0\nversion.dll\n2097152\nwith-ruza5", RtxmfgMarkerDll{"version.dll", true}},
      {"v3.0\r\nversion.dll\r\n2097152\r\n with-ruza5 \r\n", RtxmfgMarkerDll{"version.dll", true}},
      {"v3.0\nversion.dll\n2097152", RtxmfgMarkerDll{"version.dll", false}},
      {"v3.0\nversion.dll\n2097152\nWITH-RUZA5", RtxmfgMarkerDll{"version.dll", false}},
      {"v3.0\nx64\\version.dll\n2097152\nwith-ruza5", std::nullopt},
      {"v3.0\nwinmm.dll\n2097152\nwith-ruza5", std::nullopt},
      {"v3.0", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("version.dll", "MZ");
    dir.write("x64/version.dll", "MZ");
    dir.write("RTXMFG.dll.velmora", c.marker);
    EXPECT_EQ(read_rtxmfg_marker(dir.path()), c.result) << c.marker;
  }
  // Read whole, however long another tool let the marker grow.
  TempDir dir;
  dir.write("version.dll", "MZ");
  dir.write("RTXMFG.dll.velmora", "v3.0\nversion.dll\n2097152\nwith-ruza5\n" + std::string(70'000, '#'));
  EXPECT_EQ(read_rtxmfg_marker(dir.path()), (RtxmfgMarkerDll{"version.dll", true}));
  // The encore marker is also read whole, past 70,000 filler bytes, and may name version.dll just
  // as the RTXMFG marker does.
  dir.write("rtx-encore.dll.velmora", "v1\nversion.dll\n2\n" + std::string(70'000, '#'));
  EXPECT_EQ(read_encore_marker(dir.path()), "version.dll");
}

}  // namespace
}  // namespace corvane
