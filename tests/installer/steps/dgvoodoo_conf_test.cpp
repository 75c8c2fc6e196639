/*
 * Tests dgVoodoo.conf handling at two levels. merge_dgvoodoo_conf is a text-to-text merge that
 * keeps the user's lines, sets OutputAPI in [General], and sets VRAM and dgVoodooWatermark in
 * [DirectX], adding keys or sections when missing. check_dgvoodoo_conf is the health check that
 * merged text must pass. write_dgvoodoo_conf works on the file in a folder: it writes a template
 * when there is none, otherwise it backs up the first file it sees to dgVoodoo.conf.bak and writes
 * the merge. Injected rename faults show the order of those two writes.
 */
#include "installer/steps/dgvoodoo_conf.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/config_file.h"
#include "platform/fault_injection.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

// What the merge appends when no [DirectX] section exists; it begins with a newline so an empty
// line separates it from the text before.
constexpr std::string_view kDirectXBlock =
    "\n[DirectX]\nVideoCard = geforce_9800_gt\nVRAM = 4096\ndgVoodooWatermark = false\nAntialiasing = appdriven\n"
    "FastVideoMemoryAccess = false\n";

struct MergeCase {
  const char* name;
  std::string before;
  std::string after;
};

// Each case is also merged a second time and health-checked by the test below.
const MergeCase kMerges[] = {
    {"the user's lines and unknown keys stay; the three values are set in place",
     "; my tweaks\n[General]\nOutputAPI = d3d12_fl12_1\nAdapters = 1\n\n[DirectX]\nVRAM = 2048\n"
     "MyOwnKey = yes\ndgVoodooWatermark = true\n",
     "; my tweaks\n[General]\nOutputAPI = d3d11_fl11_0\nAdapters = 1\n\n[DirectX]\nVRAM = 4096\n"
     "MyOwnKey = yes\ndgVoodooWatermark = false\n"},
    {"missing keys go just before the next header, or at the end of the last section",
     "[General]\nAdapters = all\n; end of general\n[DirectX]\nFiltering = appdriven\n\n[GeneralExt]\nx = 1\n",
     "[General]\nAdapters = all\n; end of general\nOutputAPI = d3d11_fl11_0\n[DirectX]\nFiltering = appdriven\n\n"
     "VRAM = 4096\ndgVoodooWatermark = false\n[GeneralExt]\nx = 1\n"},
    {"a last [DirectX] section is completed at the end", "[General]\nOutputAPI=x\n[DirectX]\nFiltering = appdriven",
     "[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nFiltering = appdriven\nVRAM = 4096\n"
     "dgVoodooWatermark = false\n"},
    {"no [General] section: appended after an empty line", "[DirectX]\nVRAM = 8192\ndgVoodooWatermark = false\n",
     "[DirectX]\nVRAM = 8192\ndgVoodooWatermark = false\n\n[General]\nOutputAPI = d3d11_fl11_0\n"},
    {"no [DirectX] section: the five-line block appended", "[General]\nOutputAPI = d3d11\n",
     "[General]\nOutputAPI = d3d11_fl11_0\n" + std::string(kDirectXBlock)},
    {"an empty file gets both sections", "", "\n[General]\nOutputAPI = d3d11_fl11_0\n" + std::string(kDirectXBlock)},
    {"OutputAPI in another section is left alone",
     "[GeneralExt]\nOutputAPI = d3d12_fl12_1\n[General]\n[DirectX]\nVRAM = 4096\ndgVoodooWatermark = false\n",
     "[GeneralExt]\nOutputAPI = d3d12_fl12_1\n[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 4096\n"
     "dgVoodooWatermark = false\n"},
    {"section names and keys in any ASCII case",
     "[general]\noutputapi= dx\n[DIRECTX]\nvram =1024\nDGVOODOOWATERMARK=true\n",
     "[general]\nOutputAPI = d3d11_fl11_0\n[DIRECTX]\nVRAM = 4096\ndgVoodooWatermark = false\n"},
    {"a header with blanks inside its brackets is another section",
     "[ General ]\nOutputAPI = dx\n[General]\n[DirectX]\nVRAM = 4096\ndgVoodooWatermark = false\n",
     "[ General ]\nOutputAPI = dx\n[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 4096\n"
     "dgVoodooWatermark = false\n"},
    {"CRLF and trailing blanks go, leading blanks stay",
     "[General]  \r\n  OutputAPI = dx  \r\n\tAdapters = all \t\r\n[DirectX]\r\n  ; note   \r\nVRAM = 4096\r\n"
     "dgVoodooWatermark = false\r\n",
     "[General]\nOutputAPI = d3d11_fl11_0\n\tAdapters = all\n[DirectX]\n  ; note\nVRAM = 4096\n"
     "dgVoodooWatermark = false\n"},
};

// Three checks per case: the exact merged text, no change on a second merge, and a passing health
// check.
TEST(DgVoodooConfMerge, KeepsTheUsersLinesAndSetsTheEnginesValues) {
  for (const MergeCase& c : kMerges) {
    SCOPED_TRACE(c.name);
    const std::string merged = merge_dgvoodoo_conf(c.before);
    EXPECT_EQ(merged, c.after);
    EXPECT_EQ(merge_dgvoodoo_conf(merged), merged) << "a second merge changed the text";
    EXPECT_TRUE(check_dgvoodoo_conf(merged));
  }
}

// VRAM takes an unsigned decimal with at most one leading "+", optionally followed by a blank and
// a unit. Values below 4096 or unreadable ones become 4096. "8192MB" without the blank counts as
// unreadable, and 4294967296, one past the largest 32-bit unsigned value, falls back to 4096 while
// 4294967295 is kept.
TEST(DgVoodooConfMerge, VramIsRaisedToTheFloorOrKeptWhenHigher) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"2048", "4096"},       {"8192 MB", "8192"}, {"auto", "4096"},
      {"", "4096"},           {"+6144", "6144"},   {"4096", "4096"},
      {"4097", "4097"},       {"8192MB", "4096"},  {"4294967295", "4294967295"},
      {"4294967296", "4096"}, {"-8192", "4096"},   {"++8192", "4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string merged =
        merge_dgvoodoo_conf(std::string("[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = ") + c.value +
                            "\ndgVoodooWatermark = false\n");
    EXPECT_EQ(merged, std::string("[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = ") + c.written +
                          "\ndgVoodooWatermark = false\n");
  }
}

// The OutputAPI test only looks for the texts, in any case and even inside a comment. VRAM counts
// only inside [DirectX] sections, where the last VRAM line decides, so an earlier unreadable value
// does not matter.
TEST(DgVoodooConfHealth, AsksForTheOutputTextsAndTheLastDirectXVram) {
  constexpr std::string_view kNoOutput = "dgVoodoo.conf health check failed: OutputAPI must be d3d11_fl11_0";
  constexpr std::string_view kLowVram = "dgVoodoo.conf health check failed: VRAM must be >= 4096";
  struct Case {
    const char* name;
    const char* text;
    std::string_view failure;  // empty: passes
  };
  const Case cases[] = {
      {"the engine's values", "[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 4096\n", ""},
      {"the output texts anywhere will do", "; outputapi d3d11_fl11_0\n[directx]\n VRAM = 5000 MB \n", ""},
      {"no output API", "[General]\nOutputAPI = d3d12_fl12_1\n[DirectX]\nVRAM = 4096\n", kNoOutput},
      {"no VRAM line", "OutputAPI = d3d11_fl11_0\n[DirectX]\nFiltering = 1\n", kLowVram},
      {"VRAM outside [DirectX] does not count", "OutputAPI = d3d11_fl11_0\nVRAM = 8192\n[DirectXExt]\nVRAM = 8192\n",
       kLowVram},
      {"the last VRAM line decides", "OutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 8192\n[DirectX]\nVRAM = 2048\n",
       kLowVram},
      {"the last VRAM line decides, in its favour", "OutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = x\nVRAM = 4096\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_dgvoodoo_conf(c.text);
    // An empty expected failure means the text must pass.
    if (c.failure.empty()) {
      EXPECT_TRUE(checked) << checked.error().chain_text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().chain_text(), c.failure);
    }
  }
}

class DgVoodooConfFile : public ::testing::Test {
 protected:
  fs::path conf() const { return dir / "dgVoodoo.conf"; }
  fs::path backup() const { return dir / "dgVoodoo.conf.bak"; }

  test::TempDir dir;
  // The expected template's page URL is built from this object's fake GitHub host, so it has to
  // exist while write_dgvoodoo_conf runs.
  test::FakeServices net;  // the endpoints the template's release page comes from
};

// With no dgVoodoo.conf, the template is written as is, with a header comment naming the release
// page. No backup is made, and the template is already unchanged by a merge.
TEST_F(DgVoodooConfFile, WithoutOneTheTemplateIsWrittenAndNothingIsBackedUp) {
  ASSERT_TRUE(write_dgvoodoo_conf(dir.path()));
  const std::string page = net.url(HostRole::GithubWeb, "/fake-owner/dgVoodoo2/releases/tag/v2.87.5");
  EXPECT_EQ(test::read_file(conf()),
            "; Written by Velmora — official dgVoodoo 2.87.5 (DX9 → D3D11 for ReShade dxgi.dll)\n"
            "; " +
                page +
                "\n"
                "[General]\nOutputAPI = d3d11_fl11_0\nAdapters = all\nFullScreenOutput = default\n"
                "ScalingMode = unspecified\n[DirectX]\nVideoCard = geforce_9800_gt\nVRAM = 4096\n"
                "Filtering = appdriven\nMipmapping = appdriven\nResolution = unforced\nAntialiasing = appdriven\n"
                "AppControlledScreenMode = true\nForceVerticalSync = false\ndgVoodooWatermark = false\n"
                "FastVideoMemoryAccess = false\n[DirectXExt]\nRTTexturesForceScaleAndMSAA = false\n");
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(merge_dgvoodoo_conf(test::read_file(conf())), test::read_file(conf()));
}

// The first write keeps the user's bytes, CRLF and trailing blanks included, in the .bak file,
// while the conf gets the normalized merge.
TEST_F(DgVoodooConfFile, TheFirstMergeKeepsTheUsersFileAsTheBackupForGood) {
  const std::string original = "[General]\r\nOutputAPI = d3d12_fl12_1  \r\n[DirectX]\r\nVRAM = 2048\r\n";
  dir.write("dgVoodoo.conf", original);
  ASSERT_TRUE(write_dgvoodoo_conf(dir.path()));
  const std::string merged = "[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 4096\ndgVoodooWatermark = false\n";
  EXPECT_EQ(test::read_file(conf()), merged);
  EXPECT_EQ(test::read_file(backup()), original);

  // The user edits the merged file; merging again leaves the first backup alone.
  dir.write("dgVoodoo.conf", merged + "Resolution = 1080p\n");
  // Once a .bak exists it is not replaced, and the user's added line survives because the merge
  // has nothing to set.
  ASSERT_TRUE(write_dgvoodoo_conf(dir.path()));
  EXPECT_EQ(test::read_file(conf()), merged + "Resolution = 1080p\n");
  EXPECT_EQ(test::read_file(backup()), original);
}

TEST_F(DgVoodooConfFile, AConfigurationThatIsNotUtf8IsNeitherBackedUpNorRewritten) {
  const std::string latin1 = "[General]\n; r\xe9glages\nOutputAPI = d3d9\n";
  dir.write("dgVoodoo.conf", latin1);
  const auto written = write_dgvoodoo_conf(dir.path());
  ASSERT_FALSE(written);
  // The error is kConfigFileNotUtf8Message filled with the conf path; neither the conf nor a
  // backup is written.
  EXPECT_EQ(written.error().chain_text(), fmt::format(fmt::runtime(kConfigFileNotUtf8Message), conf().string()));
  EXPECT_EQ(test::read_file(conf()), latin1);
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(DgVoodooConfFile, WriteFailuresNameTheFileAndLeaveTheConfigurationAsItWas) {
  const std::string original = "[DirectX]\nVRAM = 1024\n";
  struct Case {
    const char* pattern;
    fs::path named;
    bool backed_up;
  };
  // A full disk on renaming the backup gives an error naming the .bak, and no backup is left. On
  // renaming the conf, the error names the conf and the backup is already in place. So the backup
  // is written before the conf, and the conf keeps its old bytes either way.
  const Case cases[] = {
      {"*/dgVoodoo.conf.bak", backup(), false},
      {"*/dgVoodoo.conf", conf(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Cleared on every pass so each case starts without a backup and its backed_up expectation
    // reflects only that run.
    fs::remove(backup());
    dir.write("dgVoodoo.conf", original);
    ScopedFault fault(FaultPlan::at_path(FaultOp::Rename, c.pattern, InjectedError::DiskFull));
    const auto written = write_dgvoodoo_conf(dir.path());
    ASSERT_FALSE(written);
    EXPECT_TRUE(fault.fired());
    EXPECT_TRUE(written.error().chain_text().starts_with("writing " + c.named.string() + ": "))
        << written.error().chain_text();
    EXPECT_EQ(test::read_file(conf()), original);
    EXPECT_EQ(fs::exists(backup()), c.backed_up);
  }
}

}  // namespace
}  // namespace corvane
