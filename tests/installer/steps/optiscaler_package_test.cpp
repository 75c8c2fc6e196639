/*
 * Tests the helpers behind the OptiScaler package step. They cover choosing the source repository
 * from the GPU and environment, reading a pinned tag, and mapping archive members to install
 * paths. They also cover spotting the AMD NR runtime pair and writing and reading the install
 * manifest. The rest pick which old manifest entries cleanup may delete, split those by whether
 * the install's backup holds them, and compare repository names. Each test drives one function
 * through a table of inputs and expected results.
 */
#include "installer/steps/optiscaler_package.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;

// kRtx4080 stands for an NVIDIA GPU, and kRx7900 falls in the AMD series that selects AMD NR by
// default.
const GpuInfo kRtx4080{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
const GpuInfo kRx7900{"AMD Radeon RX 7900 XTX", GpuSeries::AmdRx7000_9000};

TEST(OptiScalerSource, FirstMatchingRoleWins) {
  struct Case {
    const char* name;
    const char* source;  // VELMORA_OPTI_SOURCE, nullptr: unset
    bool ampere;         // VELMORA_AMPERE_MFG present
    std::optional<GpuInfo> gpu;
    Repo repo;
  };
  // The cases fix the order of the rules. A trimmed "amdnr" in any case always wins. An AMD RX
  // 7000/9000 card with no source chosen wins even over Ampere MFG. Otherwise Ampere MFG wins over
  // "presr", and "presr" wins over the AMD card. Everything else, including no GPU or an untrimmed
  // value, gives DlssNr.
  const Case cases[] = {
      {"nothing set", nullptr, false, kRtx4080, Repo::OptiDlssNr},
      {"no GPU", nullptr, false, std::nullopt, Repo::OptiDlssNr},
      {"RX 7900 picks AMD NR", nullptr, false, kRx7900, Repo::OptiAmdNr},
      {"RX 7900 with Ampere MFG still AMD NR", nullptr, true, kRx7900, Repo::OptiAmdNr},
      {"amdnr in any case on NVIDIA", "AmdNR", true, kRtx4080, Repo::OptiAmdNr},
      {"presr on an RX 7900 leaves AMD NR", "presr", false, kRx7900, Repo::OptiPresr},
      {"Ampere MFG before presr", "presr", true, kRtx4080, Repo::OptiAmperePresr},
      {"Ampere MFG", nullptr, true, kRtx4080, Repo::OptiAmperePresr},
      {"PreSR in other case", "PreSR", false, kRtx4080, Repo::OptiPresr},
      {"presr untrimmed is no choice", " presr", false, kRtx4080, Repo::OptiDlssNr},
      {"anything else", "standard", false, kRx7900, Repo::OptiDlssNr},
  };
  for (const Case& c : cases) {
    ScopedEnv source{"VELMORA_OPTI_SOURCE", c.source};
    // An empty value counts as present, since only presence of the variable is tested.
    ScopedEnv ampere{"VELMORA_AMPERE_MFG", c.ampere ? "" : nullptr};
    EXPECT_EQ(optiscaler_source(c.gpu), c.repo) << c.name;
  }
}

TEST(OptiScalerSource, RepositoryFullNamesComeFromTheConfiguredOwners) {
  test::FakeServices net;
  ScopedEnv ampere{"VELMORA_AMPERE_MFG", nullptr};
  ScopedEnv source{"VELMORA_OPTI_SOURCE", "presr"};
  EXPECT_EQ(optiscaler_source_repo(kRtx4080), "fake-fork-owner/OptiScaler-DLSSNR-PreSR-Multipass");
  // This later ScopedEnv overrides the "presr" value while both are in scope.
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "amdnr"};
  EXPECT_EQ(optiscaler_source_repo(kRtx4080), "fake-owner/AMD-NR---OptiScaler");
  // Clearing the AMD NR owner in the endpoint settings makes the full name unavailable, and the
  // error names the missing key.
  net.edit_endpoints([](nlohmann::json& endpoints) { endpoints["owners"]["optiscaler_amdnr"] = nullptr; });
  auto unset = optiscaler_source_repo(kRtx4080);
  ASSERT_FALSE(unset);
  EXPECT_NE(unset.error().chain_text().find("optiscaler_amdnr"), std::string::npos) << unset.error().chain_text();
}

TEST(PinnedOptiTag, TrimmedAndNeverBlank) {
  // Values are trimmed, and anything blank after trimming is treated as no pin.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {nullptr, std::nullopt}, {"", std::nullopt}, {" \t", std::nullopt}, {" v0.2.0-dlssnr\n", "v0.2.0-dlssnr"}};
  for (const auto& [value, tag] : cases) {
    ScopedEnv set{"VELMORA_OPTI_TAG", value};
    EXPECT_EQ(pinned_opti_tag(), tag) << (value ? value : "(unset)");
  }
}

TEST(OptiScalerMemberEntry, PlacesTheDllAsDxgiAndLeavesDocumentationOut) {
  // The cases show the mapping. OptiScaler.dll in any folder or case becomes dxgi.dll at the root.
  // Backslashes become '/'. Empty, "." and ".." parts are dropped rather than resolved, so
  // "./a//b/../c.dll" keeps b. Directories and empty names give nullopt. Readme-like files, setup
  // scripts, checksum lists and docs, tests or fsr4fast folders are skipped only at the top level.
  // Change notes are skipped anywhere, while license files are kept.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"OptiScaler.dll", "dxgi.dll"},
      {"bin/x64/optiscaler.DLL", "dxgi.dll"},
      {"OptiScaler.ini", "OptiScaler.ini"},
      {"bin\\nvngx.dll", "bin/nvngx.dll"},
      {"./a//b/../c.dll", "a/b/c.dll"},
      {"Licenses/ThirdParty.md", "Licenses/ThirdParty.md"},
      {"x/LICENSES/y/notes.MD", "x/LICENSES/y/notes.MD"},
      {"bin/LICENSE", "bin/LICENSE"},
      {"D3D12_Optiscaler/D3D12Core.dll", "D3D12_Optiscaler/D3D12Core.dll"},
      {"bin/", std::nullopt},
      {"bin\\", std::nullopt},
      {"./..", std::nullopt},
      {"", std::nullopt},
      {"Setup_Windows.BAT", std::nullopt},
      {"tools/setup_linux.sh", std::nullopt},
      {"!!Read me.txt", std::nullopt},
      {"sub/!! EXTRACT ALL FILES !!", std::nullopt},
      {"docs/readme.md", std::nullopt},
      {"Docs/guide.pdf", std::nullopt},
      {"TESTS/t.dll", std::nullopt},
      {"fsr4fast/amd.dll", std::nullopt},
      {"FSR4Fast", std::nullopt},
      {"sub/docs/x.dll", "sub/docs/x.dll"},
      {"SHA256SUMS.txt", std::nullopt},
      {"bin/SHA256SUMS.txt", "bin/SHA256SUMS.txt"},
      {"README.md", std::nullopt},
      {"bin/CHANGES.Md", std::nullopt},
      {"LICENSE", std::nullopt},
      {"license", std::nullopt},
  };
  for (const auto& [name, entry] : cases) EXPECT_EQ(optiscaler_member_entry(name), entry) << '"' << name << '"';
}

TEST(AmdNrRuntimeFiles, BothMustBeWholeMemberNames) {
  // Both TovikNrRuntime.dll and TovikNrRuntime.pak must be present as whole names, in any case.
  // Copies inside a folder do not count.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"a.dll", "TovikNrRuntime.dll", "TovikNrRuntime.pak"}, true},
      {{"toviknrruntime.PAK", "TOVIKNRRUNTIME.dll"}, true},
      {{"TovikNrRuntime.dll"}, false},
      {{"runtime/TovikNrRuntime.dll", "runtime/TovikNrRuntime.pak"}, false},
      {{}, false},
  };
  for (const auto& [names, has] : cases) EXPECT_EQ(has_amdnr_runtime_files(names), has) << names.size();
}

TEST(OptiScalerManifest, ReadsItsTagAndEntriesAsWritten) {
  // The manifest text has CRLF and LF endings, two tag lines, a blank line, a blank-only line, an
  // indented "#", and a backslash path.
  const std::string manifest = "# repo a/b\r\n# tag  v0.1.0 \r\n# tag v9\n\nold.dll\r\n   \n #spaced.dll\nsub\\x.dll";
  // Only the first "# tag " line counts, and its value is trimmed.
  EXPECT_EQ(read_tag_line(manifest), "v0.1.0");
  EXPECT_EQ(read_repo_line(manifest), "a/b");
  // The prefix is matched exactly, so "# Repo" is not a repo line.
  EXPECT_EQ(read_repo_line("# tag v1\n# Repo a/b\n"), std::nullopt);
  // Entries are the non-blank lines that do not start with '#'. Line endings are stripped, but the
  // entries are otherwise kept verbatim, leading blank and backslash included.
  EXPECT_EQ(manifest_entries(manifest), (std::vector<std::string>{"old.dll", " #spaced.dll", "sub\\x.dll"}));
  EXPECT_EQ(read_tag_line("# Tag v0.2.0-dlssnr\ndxgi.dll"), std::nullopt);
  EXPECT_EQ(read_tag_line("#tag v1\n"), std::nullopt);

  // A tag adds both header lines. The lines are joined by "\n" with no final newline.
  EXPECT_EQ(manifest_text("v0.2.0-dlssnr", "o/r", {"dxgi.dll", "Licenses/ThirdParty.md"}),
            "# tag v0.2.0-dlssnr\n# repo o/r\ndxgi.dll\nLicenses/ThirdParty.md");
  // Without a tag, neither header line is written, not even the repo.
  EXPECT_EQ(manifest_text(std::nullopt, "o/r", {"dxgi.dll"}), "dxgi.dll");
}

// Which old entries the cleanup may delete: only paths the new install did
// not place, however the old manifest spelled them, and never the game, the
// rollback records, the user's OptiScaler.ini or a file outside the folder.
TEST(OptiScalerManifest, StaleEntriesAreOldPathsTheInstallDidNotPlaceAndNeverTheGamesOwn) {
  const std::vector<std::string> placed{"dxgi.dll", "OptiScaler.ini", "sub/x.dll", "Licenses/ThirdParty.md",
                                        ".velmora-optiscaler-manifest"};
  // Entries are compared after folding ASCII case, separators and "." parts. Protected entries are
  // never returned: the game executable, rollback folders at any depth, restored folders,
  // OptiScaler.ini, the manifest, and nvngx_dlss, nvngx_dlssg or nvngx_dlssd at the top level.
  // Anything with "..", a root, a drive or a ':' is also rejected. What remains is stale and comes
  // back split into its parts.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // Spelled differently, placed all the same.
      {"DXGI.dll", {}},
      {".\\dxgi.dll", {}},
      {"./dxgi.dll", {}},
      {"sub//x.dll", {}},
      {"SUB\\.\\X.DLL", {}},
      {"licenses/thirdparty.md/", {}},
      // Never deleted, whatever the manifest says.
      {"Game.exe", {}},
      {"./game.EXE", {}},
      {".corvane-ruza5-rollback/journal.json", {}},
      {".Corvane-Ruza5-Rollback\\original\\dxgi.dll", {}},
      {"sub/.corvane-ruza5-rollback/x.dll", {}},
      {".corvane-ruza5-restored-1765612800000000000/original/old.dll", {}},
      {"optiscaler.INI", {}},
      {"./OptiScaler.ini", {}},
      {".VELMORA-optiscaler-manifest", {}},
      {"nvngx_dlss.dll", {}},
      {"NVNGX_DLSSG.DLL", {}},
      {"./nvngx_dlssd.dll", {}},
      {"../outside.dat", {}},
      {"sub/../old.dll", {}},
      {"..", {}},
      {"/old.dll", {}},
      {"\\old.dll", {}},
      {"C:/old.dll", {}},
      {"old.dll:stream", {}},
      {"./", {}},
      // Stale: deleted by the install when its backup holds the file.
      {"old.dll", {"old.dll"}},
      {"sub\\old.dll", {"sub", "old.dll"}},
      {"./stale//a.dll", {"stale", "a.dll"}},
      {"Game.exe.bak", {"Game.exe.bak"}},
      {"OptiScaler.ini/nested.dll", {"OptiScaler.ini", "nested.dll"}},
      {".corvane-ruza5-rollback.dll", {".corvane-ruza5-rollback.dll"}},
      {"sub/nvngx_dlss.dll", {"sub", "nvngx_dlss.dll"}},
  };
  for (const auto& [entry, parts] : cases) {
    // The third argument is the game executable's name, which is protected in any spelling.
    const auto stale = stale_manifest_entries({entry}, placed, "Game.exe");
    if (parts.empty()) {
      EXPECT_TRUE(stale.empty()) << '"' << entry << '"';
      continue;
    }
    ASSERT_EQ(stale.size(), 1u) << '"' << entry << '"';
    // The manifest's own spelling is kept alongside the cleaned-up parts.
    EXPECT_EQ(stale[0].written, entry);
    EXPECT_EQ(stale[0].parts, parts) << '"' << entry << '"';
  }
}

// A stale entry is deleted only when it names, byte for byte, a file the
// install's backup copied: a short name, another letter case (ASCII or not),
// a file the backup does not track or one it never saw stays.
TEST(OptiScalerManifest, OnlyEntriesNamingABackedUpFileAreRestorable) {
  const Inventory backed_up{{"old.dll", "d1"},
                            {"sub/old.dll", "d2"},
                            {"\xc3\x84rger.dll", "d3"},  // "Ärger.dll"
                            {"licenses/a.md", "d4"},
                            {"Cyberpunk2077.exe.dll", "d5"}};
  // An entry is restorable only when its cleaned-up path equals a backed-up name byte for byte.
  // Separators and "." parts may differ, but a different case or a short 8.3 name may not.
  const std::pair<const char*, bool> cases[] = {
      {"old.dll", true},          {"./old.dll", true},          {"sub\\old.dll", true},
      {"sub//old.dll", true},     {"\xc3\x84rger.dll", true},   {"licenses/a.md", true},
      {"OLD.dll", false},         {"\xc3\xa4rger.dll", false},  // "ärger.dll": a case only Unicode folds
      {"Licenses/a.md", false},   {"CYBERP~1.DLL", false},      {"GameLauncher.exe", false},
      {"saves/slot1.sav", false}, {"sub/important.dll", false}, {"old.dll.bak", false},
  };
  std::vector<std::string> entries;
  for (const auto& [entry, restorable] : cases) entries.emplace_back(entry);
  // Only dxgi.dll counts as placed, so every case entry reaches the split as stale.
  const StaleSplit split = split_by_backup(stale_manifest_entries(entries, {"dxgi.dll"}, "Game.exe"), backed_up);
  std::vector<std::string> restorable_entries;
  std::vector<std::string> kept_entries;
  // The expected lists are built in table order, which checks that the split keeps the input
  // order.
  for (const auto& [entry, restorable] : cases) (restorable ? restorable_entries : kept_entries).emplace_back(entry);
  std::vector<std::string> restorable_written;
  for (const StaleEntry& entry : split.restorable) restorable_written.push_back(entry.written);
  std::vector<std::string> kept_written;
  for (const StaleEntry& entry : split.kept) kept_written.push_back(entry.written);
  EXPECT_EQ(restorable_written, restorable_entries);
  EXPECT_EQ(kept_written, kept_entries);
  // With an empty backup, nothing is restorable.
  EXPECT_TRUE(split_by_backup(stale_manifest_entries(entries, {}, "Game.exe"), Inventory{}).restorable.empty());
}

TEST(OptiScalerManifest, RepositoriesCompareWithoutAsciiCase) {
  // Only ASCII letters fold. The owner must match as well, and "Ä" versus "ä" stays different.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"fake-owner/OptiScaler_DLSSNR", "fake-owner/OptiScaler_DLSSNR", true},
      {"FAKE-Owner/optiscaler_dlssnr", "fake-owner/OptiScaler_DLSSNR", true},
      {"fake-owner/OptiScaler_DLSSNR", "fake-fork-owner/OptiScaler_DLSSNR", false},
      {"fake-owner/AMD-NR---OptiScaler", "fake-owner/OptiScaler_DLSSNR", false},
      {"\xc3\x84/r", "\xc3\xa4/r", false},
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(same_repository(a, b), same) << a << " / " << b;
    // Each pair is checked both ways, so the comparison must be symmetric.
    EXPECT_EQ(same_repository(b, a), same) << b << " / " << a;
  }
}

}  // namespace
}  // namespace corvane
