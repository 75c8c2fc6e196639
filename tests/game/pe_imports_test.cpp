/*
 * Tests the import-table readers on images built with the test PeWriter. api_from_imports reduces
 * imported DLL names to one GraphicsApi, and d3d9_really_used decides whether a d3d9 import does
 * more than profiling markers. Two helpers patch a built image's import descriptor or lookup table
 * so that entries point at the very end of the readable head. Every d3d9 case runs both on a
 * written file and on raw bytes. The last tests cover locating D3D12Core.dll and listing the DLLs
 * beside a game that are not runtime ones.
 */
#include "game/pe_imports.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeImport;
using test::PeWriter;
using test::TempDir;

TEST(ApiFromImports, FirstApiInPriorityOrderDecides) {
  using Names = std::vector<std::string>;
  // The cases prove this order: d3d12 over d3d11, d3d11 over d3d9, d3d10 or d3d10_1 over vulkan-1,
  // and vulkan-1 over d3d9. dxgi alone maps to no API.
  const std::pair<Names, GraphicsApi> cases[] = {
      {{"dxgi.dll", "d3d11.dll", "d3d12.dll"}, GraphicsApi::Dx12},
      {{"d3d9.dll", "d3d11.dll"}, GraphicsApi::Dx11},
      {{"d3d10_1.dll"}, GraphicsApi::Dx10},
      {{"d3d10.dll", "vulkan-1.dll"}, GraphicsApi::Dx10},
      {{"vulkan-1.dll", "d3d9.dll"}, GraphicsApi::Vulkan},
      {{"kernel32.dll", "d3d9.dll"}, GraphicsApi::Dx9},
      {{"dxgi.dll", "kernel32.dll"}, GraphicsApi::Unknown},
      {{"D3D11.DLL"}, GraphicsApi::Unknown},  // the list is lowercase; names compare exactly
      {{}, GraphicsApi::Unknown},
  };
  for (const auto& [names, api] : cases) {
    EXPECT_EQ(api_from_imports(names), api) << (names.empty() ? "" : names.front());
  }
}

TEST(ContainsName, ComparesExactly) {
  const std::vector<std::string> names = {"d3d9.dll", "dxgi.dll"};
  EXPECT_TRUE(contains_name(names, "dxgi.dll"));
  EXPECT_FALSE(contains_name(names, "dxgi"));
  EXPECT_FALSE(contains_name(names, "DXGI.dll"));
}

std::string thunk_list_past_head() {
  const auto image = PeWriter::pe32_plus().import("d3d9.dll", {"D3DPERF_BeginEvent"}).build();
  std::string bytes = image.bytes;
  // The lookup table now starts 4 bytes before the section (and the head) ends.
  const uint32_t rva = image.layout.import_rva + image.layout.import_raw_size - 4;
  // The first 4 bytes of the first descriptor hold the lookup-table RVA and are rewritten
  // little-endian. An 8-byte thunk starting there would need bytes past the head, and the case
  // expects true.
  for (int i = 0; i < 4; ++i) bytes[image.layout.import_descriptors + i] = static_cast<char>((rva >> (8 * i)) & 0xFF);
  return bytes;
}

// The second marker's hint/name entry moved into the last byte of the head:
// its name reads as empty text, which is no profiling marker.
std::string hint_name_entry_at_head_end() {
  const auto image = PeWriter::pe32_plus().import("d3d9.dll", {"D3DPERF_BeginEvent", "D3DPERF_EndEvent"}).build();
  std::string bytes = image.bytes;
  const auto& layout = image.layout;
  uint32_t lookup_rva = 0;
  for (int i = 0; i < 4; ++i) {
    lookup_rva |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[layout.import_descriptors + i])) << (8 * i);
  }
  // This is the file offset of the second 8-byte thunk: the section's raw pointer, plus the lookup
  // table's offset into the section, plus one thunk. For example, with import_rva 0x2000, raw
  // pointer 0x600 and lookup RVA 0x2040, the offset is 0x600 + 0x40 + 8 = 0x648.
  const uint32_t second_thunk = layout.import_raw_pointer + (lookup_rva - layout.import_rva) + 8;
  const uint32_t last_byte_rva = layout.import_rva + layout.import_raw_size - 1;
  for (int i = 0; i < 4; ++i) bytes[second_thunk + i] = static_cast<char>((last_byte_rva >> (8 * i)) & 0xFF);
  return bytes;
}

struct D3d9Case {
  const char* name;
  std::string bytes;
  bool really_used;
};

TEST(D3d9ReallyUsed, ProfilingMarkersAloneOrAnotherApiMeanNoDirect3D9) {
  const std::vector<std::string> markers = {"D3DPERF_BeginEvent", "D3DPERF_EndEvent"};
  // Imports split across two d3d9 descriptors are judged as one list, and the d3d9 name matches in
  // any case, unlike in api_from_imports. An ordinal-only import counts as use, but the same
  // ordinal beside marker names does not. Importing dxgi, d3d11, d3d12 or vulkan-1, or a stem
  // containing dx11, ending in vk or containing _vk_, gives false even with Direct3DCreate9. vk at
  // the start of a stem does not have this effect.
  const D3d9Case cases[] = {
      {"markers only", PeWriter::pe32_plus().import("d3d9.dll", markers).import("KERNEL32.dll", {"Sleep"}).bytes(),
       false},
      {"markers and device creation",
       PeWriter::pe32_plus().import("d3d9.dll", {"D3DPERF_SetMarker", "Direct3DCreate9"}).bytes(), true},
      {"markers in two descriptors",
       PeWriter::pe32_plus()
           .import("d3d9.dll", {"D3DPERF_BeginEvent"})
           .import("d3d9.dll", {"D3DPERF_EndEvent"})
           .bytes(),
       false},
      {"second descriptor creates a device",
       PeWriter::pe32_plus()
           .import("d3d9.dll", {"D3DPERF_BeginEvent"})
           .import("d3d9.dll", {"Direct3DCreate9Ex"})
           .bytes(),
       true},
      {"capital dll name", PeWriter::pe32().import("D3D9.DLL", markers).bytes(), false},
      {"32-bit thunks", PeWriter::pe32().import("d3d9.dll", markers).bytes(), false},
      {"address table only", PeWriter::pe32_plus().import(PeImport{"d3d9.dll", markers, {}, false}).bytes(), false},
      {"ordinal only", PeWriter::pe32_plus().import(PeImport{"d3d9.dll", {}, {19}, true}).bytes(), true},
      {"markers and an ordinal", PeWriter::pe32_plus().import(PeImport{"d3d9.dll", markers, {19}, true}).bytes(),
       false},
      {"with dxgi", PeWriter::pe32_plus().import("d3d9.dll", {"Direct3DCreate9"}).import("dxgi.dll").bytes(), false},
      {"with d3d11", PeWriter::pe32_plus().import("d3d11.dll").import("d3d9.dll", {"Direct3DCreate9"}).bytes(), false},
      {"with D3D12", PeWriter::pe32_plus().import("D3D12.DLL").import("d3d9.dll", {"Direct3DCreate9"}).bytes(), false},
      {"with vulkan-1", PeWriter::pe32_plus().import("vulkan-1.dll").import("d3d9.dll", {"Direct3DCreate9"}).bytes(),
       false},
      {"stem with dx11", PeWriter::pe32_plus().import("renderdx11.dll").import("d3d9.dll", {"Direct3DCreate9"}).bytes(),
       false},
      {"stem ending vk", PeWriter::pe32_plus().import("dxvk").import("d3d9.dll", {"Direct3DCreate9"}).bytes(), false},
      {"stem with _vk_",
       PeWriter::pe32_plus().import("render_vk_x.dll").import("d3d9.dll", {"Direct3DCreate9"}).bytes(), false},
      {"vk inside a stem", PeWriter::pe32_plus().import("vkfoo.dll").import("d3d9.dll", {"Direct3DCreate9"}).bytes(),
       true},
      {"no d3d9 import", PeWriter::pe32_plus().import("kernel32.dll", {"Sleep"}).bytes(), true},
      {"thunk list past head", thunk_list_past_head(), true},
      {"hint/name entry in the head's last byte", hint_name_entry_at_head_end(), true},
      {"not a PE", std::string(500, 'x'), true},
  };
  TempDir dir;
  for (const D3d9Case& c : cases) {
    const fs::path file = dir.write("game.exe", c.bytes);
    EXPECT_EQ(d3d9_really_used(file), c.really_used) << c.name;
    // Both entry points must give the same answer for every case.
    EXPECT_EQ(d3d9_really_used_in_bytes(c.bytes), c.really_used) << c.name;
  }
  // A missing file gives true, as a non-PE input does.
  EXPECT_TRUE(d3d9_really_used(dir / "absent.exe"));
}

TEST(FindD3d12Core, PrefersTheD3D12SubfolderAndWantsAFile) {
  TempDir dir;
  EXPECT_EQ(find_d3d12_core(dir.path()), std::nullopt);
  dir.write("D3D12Core.dll", "beside");
  EXPECT_EQ(find_d3d12_core(dir.path()), dir / "D3D12Core.dll");
  fs::create_directories(dir / "D3D12" / "D3D12Core.dll");  // a folder named like the DLL
  EXPECT_EQ(find_d3d12_core(dir.path()), dir / "D3D12Core.dll");
  fs::remove(dir / "D3D12" / "D3D12Core.dll");
  dir.write("D3D12/D3D12Core.dll", "agility");
  // Once a real file sits in the D3D12 subfolder, it wins over the one beside the executable.
  EXPECT_EQ(find_d3d12_core(dir.path()), dir / "D3D12" / "D3D12Core.dll");
}

TEST(ListForeignDlls, PassesOverRuntimeDllsAndUnreadableEntries) {
  TempDir dir;
  for (const char* runtime : {"dxgi.dll", "D3D12Core.dll", "nvngx_dlss.dll", "ReShade64.dll", "d3dcompiler_47.dll"}) {
    dir.write(runtime, "runtime");
  }
  dir.write("UnityPlayer.DLL", std::string(123, 'u'));
  dir.write("GameAssembly.dll", std::string(45, 'g'));
  dir.write("readme.txt", "text");
  // By std::filesystem rules a file named only ".dll" has an empty extension, so it is not listed.
  dir.write(".dll", "no extension");
  // A link whose target is missing is passed over instead of failing the listing.
  fs::create_symlink(dir / "missing-target.dll", dir / "broken.dll");

  auto dlls = list_foreign_dlls(dir.path());
  // No listing order is relied on, so the results are sorted by path before checking.
  std::sort(dlls.begin(), dlls.end(), [](const ForeignDll& a, const ForeignDll& b) { return a.path < b.path; });
  ASSERT_EQ(dlls.size(), 2u);
  EXPECT_EQ(dlls[0].path, dir / "GameAssembly.dll");
  EXPECT_EQ(dlls[0].size, 45u);
  EXPECT_EQ(dlls[1].path, dir / "UnityPlayer.DLL");
  EXPECT_EQ(dlls[1].size, 123u);
  // An absent folder gives an empty list, not an error.
  EXPECT_TRUE(list_foreign_dlls(dir / "absent").empty());
}

}  // namespace
}  // namespace corvane
