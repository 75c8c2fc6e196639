/*
 * Checks is_reshade_dll against synthetic DLL files: zero-filled images of a chosen size with
 * marker strings written in. The cases cover the size floor, the OptiScaler exclusion, the author
 * handle, a folder, a missing file and a link. The second test points VELMORA_ENDPOINTS at a JSON
 * file that sets a different author handle, and checks that the new handle decides the answer.
 */
#include "game/reshade_dll.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

// `size` bytes of zeros with the given texts written in from offset 100 on.
std::string dll_bytes(size_t size, std::initializer_list<std::string_view> texts) {
  // Texts start at offset 100 and each is followed by 10 zero bytes. So {"ReShade", "crosire"}
  // puts the first at 100–106 and the second at 117, and `size` must leave room for them past
  // offset 100.
  std::string bytes(size, '\0');
  size_t offset = 100;
  for (const std::string_view text : texts) {
    bytes.replace(offset, text.size(), text);
    offset += text.size() + 10;
  }
  return bytes;
}

TEST(ReshadeDll, TellsReshadeFromOptiScalerAndSmallFiles) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool reshade;
  };
  const Case cases[] = {
      {"reshade with handle", dll_bytes(kReshadeDllMinBytes, {"ReShade", "crosire"}), true},
      {"reshade without handle", dll_bytes(kReshadeDllMinBytes, {"ReShade"}), true},
      {"900 KiB", dll_bytes(900 * 1024, {"ReShade", "crosire"}), false},
      {"OptiScaler bundle", dll_bytes(2 * kReshadeDllMinBytes, {"ReShade", "OptiScaler"}), false},
      {"OptiScaler with ReShade's own build", dll_bytes(kReshadeDllMinBytes, {"OptiScaler", "ReShade", "crosire"}),
       true},
      {"no ReShade", dll_bytes(kReshadeDllMinBytes, {"crosire", "reshade"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_reshade_dll(dir.write(c.name, c.bytes)), c.reshade) << c.name;

  // A folder named like a DLL and a missing file both answer false rather than failing.
  std::filesystem::create_directory(dir / "folder.dll");
  EXPECT_FALSE(is_reshade_dll(dir / "folder.dll"));
  EXPECT_FALSE(is_reshade_dll(dir / "missing.dll"));
  std::filesystem::create_symlink(dir / "reshade with handle", dir / "link.dll");
  EXPECT_TRUE(is_reshade_dll(dir / "link.dll"));  // links are followed
}

TEST(ReshadeDll, TheAuthorsHandleIsConfigurable) {
  test::TempDir dir;
  const auto bundle = dir.write("dxgi.dll", dll_bytes(kReshadeDllMinBytes, {"ReShade", "OptiScaler", "otherdev"}));
  // Before any configuration "otherdev" is just another string, so the OptiScaler bundle is
  // refused. After it the same file passes, so the handle is not fixed by the first call.
  EXPECT_FALSE(is_reshade_dll(bundle));
  const auto file = dir.write("endpoints.json", R"({"authors": {"reshade": "otherdev"}})");
  test::ScopedEnv configured("VELMORA_ENDPOINTS", file.c_str());
  EXPECT_EQ(reshade_author_handle(), "otherdev");
  EXPECT_TRUE(is_reshade_dll(bundle));
}

}  // namespace
}  // namespace corvane
