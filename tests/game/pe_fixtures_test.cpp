// The readers against executables that mingw-w64's linker wrote
// (tests/fixtures/pe/build.sh), and the test PE writer against them.
#include <gtest/gtest.h>

#include "game/pe_imports.h"
#include "game/pe_reader.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Fixture paths are anchored at CORVANE_SOURCE_DIR, not at the working directory.
const fs::path kFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests" / "fixtures" / "pe";

struct RealExe {
  const char* file;
  int bitness;
  std::vector<std::string> imports;
  GraphicsApi api;
  bool d3d9_really_used;
};

TEST(RealExecutables, ReadersAgreeWithTheLinker) {
  // d3d9_really_used is expected true for versioned_x64.exe, which imports no graphics DLL, and
  // false for the DX11 and DX12 images. So true means only that nothing rules Direct3D 9 out.
  const RealExe cases[] = {
      {"d3d11_x64.exe", 64, {"d3d11.dll", "kernel32.dll"}, GraphicsApi::Dx11, false},
      {"d3d9_x86.exe", 32, {"d3d9.dll", "kernel32.dll"}, GraphicsApi::Dx9, true},
      {"upper_d3d9_x86.exe", 32, {"d3d9.dll", "kernel32.dll"}, GraphicsApi::Dx9, true},
      {"d3d9_markers_x64.exe", 64, {"d3d9.dll", "kernel32.dll"}, GraphicsApi::Dx9, false},
      {"d3d12_x64.exe", 64, {"d3d11.dll", "d3d12.dll", "dxgi.dll", "kernel32.dll"}, GraphicsApi::Dx12, false},
      {"versioned_x64.exe", 64, {"kernel32.dll"}, GraphicsApi::Unknown, true},
  };
  for (const RealExe& c : cases) {
    const fs::path file = kFixtures / c.file;
    const auto bitness = exe_bitness(file);
    ASSERT_TRUE(bitness) << c.file << ": " << bitness.error().chain_text();
    EXPECT_EQ(*bitness, c.bitness) << c.file;
    const auto imports = pe_imported_dlls(file);
    EXPECT_EQ(imports, c.imports) << c.file;
    EXPECT_EQ(api_from_imports(imports), c.api) << c.file;
    EXPECT_EQ(d3d9_really_used(file), c.d3d9_really_used) << c.file;
  }
}

TEST(RealExecutables, TheD3D9ImportNamesItsFunctions) {
  const auto markers = read_pe_head(kFixtures / "d3d9_markers_x64.exe");
  ASSERT_TRUE(markers);
  // The names come back lower-cased, in import order.
  EXPECT_EQ(d3d9_function_names_in_head(*markers),
            (std::vector<std::string>{"d3dperf_beginevent", "d3dperf_endevent"}));
  const auto real = read_pe_head(kFixtures / "upper_d3d9_x86.exe");
  ASSERT_TRUE(real);
  EXPECT_EQ(d3d9_function_names_in_head(*real), std::vector<std::string>{"direct3dcreate9"});
}

// The VS_VERSIONINFO block starts 6 bytes before its UTF-16 key; its first
// 16-bit field is its length.
std::string version_block_in(const std::string& image) {
  const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
  const size_t at = image.find(key);
  // A key less than 6 bytes from the start leaves no room for the header, so an empty string is
  // returned. substr also clips a length that runs past the image.
  if (at == std::string::npos || at < 6) return {};
  const size_t start = at - 6;
  const size_t length = static_cast<unsigned char>(image[start]) | (static_cast<unsigned char>(image[start + 1]) << 8);
  return image.substr(start, length);
}

TEST(PeWriterVersionResource, MatchesWhatTheResourceCompilerWrites) {
  const std::string real = test::read_file(kFixtures / "versioned_x64.exe");
  const std::string expected = version_block_in(real);
  ASSERT_FALSE(expected.empty());
  // The test writer's block must match the linker-built fixture byte for byte, both on its own and
  // inside a written image.
  EXPECT_EQ(test::version_info_block("040904B0", "1.2.3.4"), expected);
  const std::string written = test::PeWriter::pe32_plus().version_resource("040904B0", "1.2.3.4").bytes();
  EXPECT_EQ(version_block_in(written), expected);
}

}  // namespace
}  // namespace corvane
