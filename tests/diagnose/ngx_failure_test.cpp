/*
 * Tests how explain_ngx_init_failure turns a feeder log holding an NGX Init refusal into findings,
 * using a Wine prefix whose registry lists display adapters and the NGX Core key. Each test builds
 * a Machine and writes it with describe_machine before calling the explainer, then checks the Bad
 * findings it appends. When adapters of more than one vendor are present, a vendor-mix finding
 * comes first. The refusal finding follows, and its middle sentence and closing advice depend on
 * the NVIDIA driver version and the NGX Core state. Smaller checks cover the driver version
 * threshold, the per-executable GPU preference value and where the project page points.
 */
#include "diagnose/ngx_failure.h"
#include "util/path_text.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnose/system_hints.h"
#include "platform/files.h"
#include "support/finding_matchers.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

using test::findings_match;
using test::kBad;
using test::WineHive;
using test::WineRegistryFile;

// Only this shape triggers: the Init call name, "failed:" and the code on one line. The padding
// spaces are not in the quoted text of the finding, so the line is trimmed before it is quoted.
constexpr std::string_view kRefusal = "  [ngx] NVSDK_NGX_D3D12_Init failed: 0xBAD00001  ";

// One display adapter as the registry lists it; the three strings are written as DriverDesc,
// ProviderName and DriverVersion.
struct Adapter {
  const char* name;
  const char* provider;
  const char* driver_version;
};

// A machine description: display adapters in slot order and NGX Core's key.
struct Machine {
  std::vector<Adapter> adapters;
  std::optional<std::string> ngx_path;  // nullopt: NGX Core not registered
  // Written as the dword Installed, 1 or 0. It has no effect when ngx_path is nullopt, because no
  // NGX Core key is written then.
  bool ngx_installed = true;
};

// Adapter i goes under display_adapter_key(i), so vector order is slot order. The NGX Core key is
// written only when ngx_path holds a value. All values go into one machine hive, which is written
// to the prefix at the end.
void describe_machine(const test::ScopedWinePrefix& prefix, const Machine& machine) {
  WineRegistryFile system(WineHive::Machine);
  for (size_t i = 0; i < machine.adapters.size(); ++i) {
    system.key(test::display_adapter_key(static_cast<int>(i)))
        .string("DriverDesc", machine.adapters[i].name)
        .string("ProviderName", machine.adapters[i].provider)
        .string("DriverVersion", machine.adapters[i].driver_version);
  }
  if (machine.ngx_path) {
    system.key(kNgxCoreKey).string("FullPath", *machine.ngx_path).dword("Installed", machine.ngx_installed ? 1 : 0);
  }
  prefix.write_system_reg(system);
}

// The expected texts report DriverVersion 32.0.16.1656 as "NVIDIA driver 616.56", the lowest
// version the driver check accepts.
const Adapter kRtx4080{"NVIDIA GeForce RTX 4080", "NVIDIA", "32.0.16.1656"};
const Adapter kIntel{"Intel(R) UHD Graphics 770", "Intel Corporation", "31.0.101.4502"};
// Used below to show that this discrete adapter beside an NVIDIA one is not counted as a vendor
// mix.
const Adapter kRx7900{"AMD Radeon RX 7900 XTX", "Advanced Micro Devices, Inc.", "31.0.22023.1014"};

// None of these is a refusal line: a different code with no "failed:", the parts split over two
// lines, wording without the Init call name, and an empty log. Two vendors are present and no NGX
// Core key exists, so any finding would mean a non-refusal log still triggered.
TEST(NgxInitFailure, OnlyAnInitRefusalLineTriggers) {
  test::ScopedWinePrefix prefix;
  describe_machine(prefix, {{kRtx4080, kIntel}, std::nullopt});
  const char* logs[] = {
      "NVSDK_NGX_D3D12_Init -> 0xBAD00002\n",
      "Init failed\n0xBAD00001 NVSDK_NGX\n",
      "NVSDK_NGX init 0xBAD00001\n",
      "",
  };
  for (const char* log : logs) {
    std::vector<Finding> out;
    explain_ngx_init_failure(FeederLog::of_text(log), "C:\\Games\\Game.exe", out);
    // Streaming the log into the failure message names the row that produced findings.
    EXPECT_TRUE(out.empty()) << log;
  }
}

// A single NVIDIA adapter at 616.56 and NGX Core registered at an existing folder give one
// finding. It blames the private device and has no reinstall advice at the end.
TEST(NgxInitFailure, ExplainsAHealthyMachineAsNgxRefusingThePrivateDevice) {
  test::TempDir dir;
  test::ScopedWinePrefix prefix;
  // A real folder, so the existence check on FullPath passes; the same text must appear inside the
  // parentheses of the finding.
  const std::string ngx = util::path_text_lossy(dir.path());
  describe_machine(prefix, {{kRtx4080}, ngx});
  std::vector<Finding> out;
  // The refusal is on the second line and ends in CRLF. The quoted text loses the padding and the
  // line ending, and a period is added after it.
  explain_ngx_init_failure(FeederLog::of_text(std::string("first line\n") + std::string(kRefusal) + "\r\n"),
                           "C:\\Game.exe", out);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0].level, FindingLevel::Bad);
  EXPECT_EQ(out[0].text,
            "NGX refused to initialise: [ngx] NVSDK_NGX_D3D12_Init failed: 0xBAD00001. 0xBAD00001 is "
            "FeatureNotSupported, which NGX also          answers when its runtime is not on the system — not a "
            "ReShade, shader or add-on          problem. NVIDIA driver 616.56; NGX Core installed (" +
                ngx +
                "). Your NGX runtime and driver are fine, so this is NGX refusing the Feeder's private          D3D12 "
                "device inside the game process, which has been reported on several machines.          Worth doing: "
                "install into a game that ships its own DLSS (that path opens no private          device) to "
                "confirm NGX works for you, then report this log at          " +
                feeder_project_page() + ", where that device is created.");
}

// Two vendors put the vendor-mix finding ahead of the refusal. A per-executable GPU preference
// value changes only the wording of that finding.
TEST(NgxInitFailure, VendorMixComesFirstWithThePreferenceSuffix) {
  test::TempDir dir;
  test::ScopedWinePrefix prefix;
  describe_machine(prefix, {{kRtx4080, kIntel}, util::path_text_lossy(dir.path())});
  // The preference value is named by executable_value_name of this path, so the same path must be
  // passed to the explainer.
  const std::filesystem::path exe = dir / "Game.exe";

  std::vector<Finding> out;
  explain_ngx_init_failure(FeederLog::of_text(kRefusal), exe, out);
  ASSERT_TRUE(findings_match(out, {{kBad, "More than one GPU vendor"}, {kBad, "NGX refused to initialise"}}));
  EXPECT_EQ(out[0].text,
            "More than one GPU vendor on this machine (NVIDIA GeForce RTX 4080, Intel(R) UHD Graphics 770), and "
            "Windows decides which one              a process starts on. Started on the integrated GPU, NGX does not "
            "exist and              every Init answers 0xBAD00001 — this is the most likely cause here.              "
            "Settings ▸ System ▸ Display ▸ Graphics ▸ Add a desktop app ▸ pick the game's exe              (and, for "
            "a 32-bit game, host64\\ruza5-feed-host64.exe) ▸ Options ▸ High performance.              Install sets "
            "that for you from this version on.");

  WineRegistryFile user(WineHive::User);
  // GpuPreference=2 sits among other pieces with spaces around it, the same form
  // prefers_high_performance accepts in its own test below.
  user.key(kUserGpuPreferencesKey).string(executable_value_name(exe), "SwapEffectUpgradeEnable=1;  GpuPreference=2 ;");
  prefix.write_user_reg(user);
  // The explainer appends to out, so out is cleared before each new call.
  out.clear();
  explain_ngx_init_failure(FeederLog::of_text(kRefusal), exe, out);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_NE(out[0].text.find("most likely cause here, though the preference is already set to high performance for "
                             "that exe.              Settings"),
            std::string::npos);

  // Another executable's preference does not count.
  out.clear();
  // No value exists for Other.exe, so the sentence ends without the clause saying the preference
  // is already set.
  explain_ngx_init_failure(FeederLog::of_text(kRefusal), dir / "Other.exe", out);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_NE(out[0].text.find("most likely cause here.              Settings"), std::string::npos);
}

// Only the refusal finding appears, so an AMD adapter beside an NVIDIA one is not treated as a
// vendor mix.
TEST(NgxInitFailure, AmdRx7000BesideNvidiaIsNoVendorMix) {
  test::TempDir dir;
  test::ScopedWinePrefix prefix;
  describe_machine(prefix, {{kRtx4080, kRx7900}, util::path_text_lossy(dir.path())});
  std::vector<Finding> out;
  explain_ngx_init_failure(FeederLog::of_text(kRefusal), "C:\\Game.exe", out);
  EXPECT_TRUE(findings_match(out, {{kBad, "NVIDIA driver 616.56; NGX Core installed"}}));
}

// Each row gives one refusal finding. Its middle sentence depends on whether an NVIDIA adapter is
// present, at what version, and on the NGX Core key. The reinstall advice ends every row except
// the one with 616.56 and an installed, existing NGX Core.
TEST(NgxInitFailure, DriverAndNgxCoreStatesChooseTheTail) {
  test::TempDir dir;
  const std::string existing = util::path_text_lossy(dir.path());
  // Never created, so the key points at a folder that is missing.
  const std::string deleted = util::path_text_lossy(dir / "gone");
  // These are expected as 616.55 and 615.99, both just below the accepted version.
  const Adapter old_driver{"NVIDIA GeForce RTX 4070", "NVIDIA", "32.0.16.1655"};
  const Adapter older_driver{"NVIDIA GeForce RTX 4070", "NVIDIA", "32.0.16.1599"};
  struct Case {
    const char* name;
    Machine machine;
    std::string middle;  // the driver and NGX Core sentence
    // True when the text must not end with the reinstall advice.
    bool fine;
  };
  const Case cases[] = {
      {"616.56 installed", {{kRtx4080}, existing}, "NVIDIA driver 616.56; NGX Core installed (" + existing + ")", true},
      {"616.55", {{old_driver}, existing}, "NVIDIA driver 616.55; NGX Core installed (" + existing + ")", false},
      {"615.99", {{older_driver}, existing}, "NVIDIA driver 615.99; NGX Core installed (" + existing + ")", false},
      {"no NVIDIA adapter", {{kIntel}, existing}, "NGX Core installed (" + existing + ")", false},
      {"folder deleted",
       {{kRtx4080}, deleted},
       "NVIDIA driver 616.56; NGX Core registered but its folder is missing: " + deleted +
           " — reinstall the NVIDIA driver (Custom install, keep every component)",
       false},
      {"registered as not installed",
       {{kRtx4080}, existing, false},
       "NVIDIA driver 616.56; NGX Core is registered as NOT installed — reinstall the NVIDIA driver (Custom install, "
       "keep every component; NVCleanstall and \"minimal\" installs drop it)",
       false},
      {"not registered",
       {{kRtx4080}, std::nullopt},
       "NVIDIA driver 616.56; NGX Core is not registered on this system (no HKLM\\SOFTWARE\\NVIDIA "
       "Corporation\\Global\\NGXCore) — the NVIDIA driver was installed without it, so no DLSS-based tool can "
       "start. Reinstall the driver with a Custom install and keep every component.",
       false},
  };
  for (const Case& c : cases) {
    // A fresh prefix per row keeps one row's registry values out of the next row.
    test::ScopedWinePrefix prefix;
    describe_machine(prefix, c.machine);
    std::vector<Finding> out;
    explain_ngx_init_failure(FeederLog::of_text(kRefusal), "C:\\Game.exe", out);
    ASSERT_EQ(out.size(), 1U) << c.name;
    const std::string reinstall =
        "Fix that first, then run Install again: reinstall the NVIDIA driver with a Custom          install that "
        "keeps every component (616.56 or newer).";
    const std::string& text = out[0].text;
    // Anchoring on the end of the preceding sentence checks that the driver and NGX Core sentence
    // comes directly after it.
    EXPECT_NE(text.find("add-on          problem. " + c.middle + ". "), std::string::npos) << c.name << "\n" << text;
    // ends_with requires the reinstall advice to be the final sentence whenever it is present.
    EXPECT_EQ(text.ends_with(reinstall), !c.fine) << c.name;
  }
}

// With VELMORA_ENDPOINTS unset, or pointing at a file that is not valid JSON, the page is a
// repository search. With a valid file, the page is built from owners.feeder.
TEST(NgxInitFailure, FeederPageFollowsTheConfiguredOwner) {
  test::TempDir dir;
  {
    test::ScopedEnv unset("VELMORA_ENDPOINTS", nullptr);
    EXPECT_EQ(feeder_project_page(), "https://github.com/search?q=RUZA5-Feeder&type=repositories");
  }
  const auto file = dir.write("endpoints.json", R"({"owners": {"feeder": "feeder-dev"}})");
  test::ScopedEnv configured("VELMORA_ENDPOINTS", file.c_str());
  EXPECT_EQ(feeder_project_page(), "https://github.com/feeder-dev/RUZA5-Feeder");
  // Rewriting the same file changes the result, so the file is read again on each call.
  dir.write("endpoints.json", "{ not json");
  EXPECT_EQ(feeder_project_page(), "https://github.com/search?q=RUZA5-Feeder&type=repositories");
}

// Accepted versions have two dot-separated parts compared numerically against 616.56. "616.056"
// passes, so the minor part is read as a number. A bare major part, a non-numeric minor part, a
// third part or no version fails.
TEST(NgxInitFailure, DriverCheckNeeds616Point56) {
  struct Case {
    std::optional<std::string> version;
    bool passes;
  };
  const Case cases[] = {
      {"616.56", true},  {"616.056", true}, {"617.0", true},  {"700.1", true},     {"616.55", false},
      {"615.99", false}, {"616", false},    {"616.x", false}, {"616.56.1", false}, {std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ngx_driver_passes(c.version), c.passes) << c.version.value_or("none");
}

// True only when some piece between semicolons, after trimming, is exactly GpuPreference=2. Letter
// case matters, and 22 does not count as 2.
TEST(NgxInitFailure, HighPerformancePreferenceIsOnePieceOfTheValue) {
  EXPECT_TRUE(prefers_high_performance("GpuPreference=2;"));
  EXPECT_TRUE(prefers_high_performance("A=1; GpuPreference=2 ;B=0"));
  EXPECT_FALSE(prefers_high_performance("GpuPreference=1;"));
  EXPECT_FALSE(prefers_high_performance("GpuPreference=22;"));
  EXPECT_FALSE(prefers_high_performance("gpupreference=2;"));
  EXPECT_FALSE(prefers_high_performance(""));
}

}  // namespace
}  // namespace corvane
