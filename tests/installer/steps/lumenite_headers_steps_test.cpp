// The two steps that place shaders LumeniteFX and the Feeder build on:
// ReShade's shader headers and LumeniteFX's archive with the TRAA patch.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "game/probe_flags.h"
#include "installer/steps/lumenite_step.h"
#include "installer/steps/lumenite_traa_patch.h"
#include "installer/steps/reshade_config_step.h"
#include "installer/steps/shader_headers_step.h"
#include "installer/steps/step_world.h"
#include "support/feeder_road.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Reply;

// This is the extra StepFiles entry a step adds when it has patched the TRAA shader; it is a
// label, not a path on disk.
constexpr std::string_view kPatched = "reshade-shaders/Shaders/lumenite_TRAA.fx (UI protect patch)";

// The header step fetches each missing header from the raw host, so this count equals the number
// of headers it downloaded.
size_t raw_requests(const test::FakeServices& net) {
  size_t count = 0;
  for (const auto& request : net.requests()) count += request.host == net.host(HostRole::GithubRaw);
  return count;
}

TEST(ShaderHeadersStep, FetchesOnlyTheMissingHeaders) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> present;  // name, bytes
    StepFiles files;
  };
  // A header counts as present whatever its content, so an empty or old file is neither fetched
  // nor replaced.
  const Case cases[] = {
      {"none there: the folders are made",
       {},
       {"reshade-shaders/Shaders/ReShade.fxh", "reshade-shaders/Shaders/ReShadeUI.fxh",
        "reshade-shaders/Shaders/DrawText.fxh"}},
      {"only DrawText.fxh missing, the others empty or old",
       {{"ReShade.fxh", ""}, {"ReShadeUI.fxh", "// 4.0"}},
       {"reshade-shaders/Shaders/DrawText.fxh"}},
      {"all there", {{"ReShade.fxh", "a"}, {"ReShadeUI.fxh", "b"}, {"DrawText.fxh", "c"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld world;
    const test::FeederRoad road = test::publish_feeder_road(world.net);
    // The expected content starts as the served bytes. Pre-seeded headers then override it,
    // because the step must leave them as they were.
    std::map<std::string, std::string> expected = road.headers;
    for (const auto& [name, bytes] : c.present) {
      world.put(fs::path("reshade-shaders/Shaders") / name, bytes);
      expected[name] = bytes;
    }
    auto files = world.run(install_shader_headers);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.files);
    // There is one raw request per header written and none for a header already present.
    EXPECT_EQ(raw_requests(world.net), c.files.size());
    for (const auto& [name, bytes] : expected) EXPECT_EQ(world.read(fs::path("reshade-shaders/Shaders") / name), bytes);
    // The "already present" message is reported exactly when nothing was fetched.
    EXPECT_EQ(world.progressed(100, "ReShade shader headers already present"), c.files.empty());
  }
}

TEST(ShaderHeadersStep, AFailedDownloadFailsTheStepAndKeepsTheHeadersBeforeIt) {
  test::StepWorld world;
  (void)test::publish_feeder_road(world.net);
  // Only the second header is made to fail. The checks below show that the first is kept, and that
  // the third is not fetched once a download has failed.
  world.net.on(HostRole::GithubRaw, "/fake-owner/reshade-shaders/slim/Shaders/ReShadeUI.fxh", Reply::with_status(404));
  auto files = world.run(install_shader_headers);
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().chain_text().find("404"), std::string::npos) << files.error().chain_text();
  EXPECT_TRUE(world.exists("reshade-shaders/Shaders/ReShade.fxh"));
  EXPECT_FALSE(world.exists("reshade-shaders/Shaders/ReShadeUI.fxh"));
  EXPECT_FALSE(world.exists("reshade-shaders/Shaders/DrawText.fxh"));
}

TEST(LumeniteMembers, BelongToAGroupByTheirFullName) {
  // Membership is decided by the full archive path. The folder and extension match in any case.
  // Only direct children of Shaders, Shaders/include and Textures count, and only under a top
  // folder. A shader must start with "lumenite_", and only the 256 blue-noise texture is taken. A
  // name ending in "/" is a directory and belongs to no group.
  const std::pair<const char*, std::optional<LumeniteGroup>> cases[] = {
      {"LumeniteFX-mainline/Shaders/lumenite_TRAA.fx", LumeniteGroup::Shaders},
      {"LumeniteFX-mainline/SHADERS/Lumenite_Kernel.FX", LumeniteGroup::Shaders},
      {"Shaders/lumenite_TRAA.fx", std::nullopt},
      {"LumeniteFX-mainline/Shaders/extra/lumenite_X.fx", std::nullopt},
      {"LumeniteFX-mainline/Shaders/other.fx", std::nullopt},
      {"LumeniteFX-mainline/Shaders/include/Common.fxh", LumeniteGroup::Includes},
      {"LumeniteFX-mainline/Shaders/include/deeper/Common.fxh", std::nullopt},
      {"LumeniteFX-mainline/Textures/lumenite_bluenoise256.png", LumeniteGroup::Texture},
      {"LumeniteFX-mainline/Textures/lumenite_bluenoise512.png", std::nullopt},
      {"LumeniteFX-mainline/Shaders/lumenite_x.fx/", std::nullopt},
  };
  for (const auto& [name, group] : cases) EXPECT_EQ(lumenite_member_group(name), group) << name;
}

class LumeniteStep : public ::testing::Test {
 protected:
  // This replaces the published reply for the branch archive, so each test controls the zip's
  // members.
  void serve_archive(const std::vector<test::RawMember>& members) {
    world.net.on(HostRole::GithubArchive, "/fake-owner/LumeniteFX/zip/refs/heads/mainline",
                 Reply::bytes(test::assemble_zip(members)));
  }
  size_t archive_requests() const {
    size_t count = 0;
    for (const auto& request : world.net.requests()) count += request.host == world.net.host(HostRole::GithubArchive);
    return count;
  }

  test::StepWorld world;
};

TEST_F(LumeniteStep, PlacesEveryGroupFlatAndPatchesTheTraaShader) {
  const test::FeederRoad road = test::publish_feeder_road(world.net);
  // The group members are placed flat: an archive's extra subfolder and README are left out, and
  // the kPatched label comes last.
  auto files = world.run(install_lumenite);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"reshade-shaders/Shaders/lumenite_Kernel.fx", "reshade-shaders/Shaders/lumenite_TRAA.fx",
                               "reshade-shaders/Shaders/include/lumenite_common.fxh",
                               "reshade-shaders/Textures/lumenite_bluenoise256.png", std::string(kPatched)}));
  for (const auto& [path, bytes] : road.lumenite) {
    // The TRAA shader is skipped here because it is checked against its patched text below.
    if (!path.ends_with("lumenite_TRAA.fx")) {
      EXPECT_EQ(world.read(path), bytes) << path;
    }
  }
  EXPECT_EQ(world.read("reshade-shaders/Shaders/lumenite_TRAA.fx"), *patch_traa_text(test::traa_shader_standin()).text);
  EXPECT_FALSE(world.exists("reshade-shaders/Shaders/lumenite_X.fx"));
  EXPECT_FALSE(world.exists("reshade-shaders/Shaders/extra"));
  EXPECT_FALSE(world.exists("README.md"));
  // The downloaded archive is kept in the work folder under a fixed name.
  EXPECT_TRUE(fs::exists(world.work / "LumeniteFX.zip"));
  EXPECT_TRUE(world.progressed(100, "LumeniteFX: downloaded"));
}

TEST_F(LumeniteStep, AlreadyInstalledOnlyPatches) {
  world.put("reshade-shaders/Shaders/lumenite_Kernel.fx", "k");
  world.put("reshade-shaders/Textures/lumenite_bluenoise256.png", "png");
  // set_presence_flags derives has_lumenite from the kernel and texture already on disk. With the
  // flag set, the step never downloads and only patches a TRAA shader if one is there.
  set_presence_flags(world.game);
  ASSERT_TRUE(world.game.has_lumenite);

  auto without_traa = world.run(install_lumenite);
  ASSERT_TRUE(without_traa) << without_traa.error().chain_text();
  // With no TRAA shader present, the step returns nothing. With it present, only the patch label
  // is returned.
  EXPECT_EQ(*without_traa, StepFiles{});

  world.put("reshade-shaders/Shaders/lumenite_TRAA.fx", test::traa_shader_standin());
  auto with_traa = world.run(install_lumenite);
  ASSERT_TRUE(with_traa) << with_traa.error().chain_text();
  EXPECT_EQ(*with_traa, StepFiles{std::string(kPatched)});
  EXPECT_NE(world.read("reshade-shaders/Shaders/lumenite_TRAA.fx").find(kTraaPatchMarker), std::string::npos);
  EXPECT_EQ(world.progress_messages(),
            (std::vector<std::string>{"LumeniteFX already installed", "LumeniteFX already installed"}));
  // Neither run touched the archive host.
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(LumeniteStep, ArchiveLayouts) {
  const test::RawMember shader("L-mainline/Shaders/lumenite_Kernel.fx", "k");
  const test::RawMember texture("L-mainline/Textures/lumenite_bluenoise256.png", "png");
  const test::RawMember include("L-mainline/Shaders/include/Common.fxh", "inc");
  struct Case {
    const char* name;
    std::vector<test::RawMember> members;
    std::optional<StepFiles> files;  // none: the layout error
  };
  // The include headers are optional. A missing shader or texture group yields
  // kLumeniteLayoutChanged, and in that case the step creates no reshade-shaders folder at all.
  const Case cases[] = {
      {"no include headers",
       {shader, texture},
       StepFiles{"reshade-shaders/Shaders/lumenite_Kernel.fx", "reshade-shaders/Textures/lumenite_bluenoise256.png"}},
      {"no texture", {shader, include}, std::nullopt},
      {"no shader", {texture, include}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the folder keeps one case's files from satisfying the next.
    fs::remove_all(world.game_dir / "reshade-shaders");
    serve_archive(c.members);
    auto files = world.run(install_lumenite);
    if (c.files) {
      ASSERT_TRUE(files) << files.error().chain_text();
      EXPECT_EQ(*files, *c.files);
    } else {
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error().chain_text(), kLumeniteLayoutChanged);
      EXPECT_FALSE(world.exists("reshade-shaders"));
    }
  }
}

TEST_F(LumeniteStep, ADownloadThatIsNoZipFailsTheStep) {
  // The server answers with HTML instead of zip bytes. The step must fail with the zip error
  // prefix and write nothing.
  world.net.on(HostRole::GithubArchive, "/fake-owner/LumeniteFX/zip/refs/heads/mainline",
               Reply::bytes("<html>not an archive</html>"));
  auto files = world.run(install_lumenite);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("LumeniteFX download is not a valid zip: "))
      << files.error().chain_text();
  EXPECT_FALSE(world.exists("reshade-shaders"));
}

// The configuration step patches a TRAA shader placed before this install,
// which the LumeniteFX step, finding LumeniteFX present, may not have seen.
TEST(LumeniteTraaPatch, TheConfigurationStepPatchesAShaderPlacedEarlier) {
  test::StepWorld world;
  world.put("reshade-shaders/Shaders/lumenite_TRAA.fx", test::traa_shader_standin());
  // Outside the native-DLSS road, the config step writes its three files and patches a TRAA shader
  // it finds.
  auto files = world.run(write_reshade_config);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"ReShade.ini", "ReShadePreset.ini", "ruza5-feed.cfg", std::string(kPatched)}));
  EXPECT_EQ(world.read("reshade-shaders/Shaders/lumenite_TRAA.fx"), *patch_traa_text(test::traa_shader_standin()).text);

  // On the native-DLSS road the shader is none of its business.
  test::StepWorld native;
  native.game.native_dlss = true;
  native.put("reshade-shaders/Shaders/lumenite_TRAA.fx", test::traa_shader_standin());
  auto native_files = native.run(write_reshade_config);
  ASSERT_TRUE(native_files) << native_files.error().chain_text();
  // On the native-DLSS road, only ReShade.ini is written and the shader keeps its exact text.
  EXPECT_EQ(*native_files, StepFiles{"ReShade.ini"});
  EXPECT_EQ(native.read("reshade-shaders/Shaders/lumenite_TRAA.fx"), test::traa_shader_standin());
}

}  // namespace
}  // namespace corvane
