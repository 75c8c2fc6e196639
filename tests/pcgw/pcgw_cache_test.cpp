#include "pcgw/pcgw_cache.h"

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;
using Outcome = PcgwCacheLookup::Outcome;

constexpr uint64_t kNow = 10'000'000;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(PcgwCache, StoresCompactSortedEntriesAndReadsThemBack) {
  TempDir local;
  const fs::path path = local / "velmora" / "pcgw-cache.json";
  store_pcgw_answer(path, 123, "dx12", 1000);
  EXPECT_EQ(test::read_file(path), R"({"123":{"api":"dx12","t":1000}})");
  store_pcgw_answer(path, 45, "none", 2000);
  store_pcgw_answer(path, 9, "err", 3000);
  EXPECT_EQ(test::read_file(path),
            R"({"123":{"api":"dx12","t":1000},"45":{"api":"none","t":2000},"9":{"api":"err","t":3000}})");
  store_pcgw_answer(path, 123, "vulkan", 4000);  // replaces only its own entry
  EXPECT_EQ(test::read_file(path),
            R"({"123":{"api":"vulkan","t":4000},"45":{"api":"none","t":2000},"9":{"api":"err","t":3000}})");
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"pcgw-cache.json"});

  const json cache = read_pcgw_cache(path);
  EXPECT_EQ(pcgw_cached_api(cache, 123, 4000), (PcgwCacheLookup{Outcome::Api, GraphicsApi::Vulkan}));
  EXPECT_EQ(pcgw_cached_api(cache, 45, 4000).outcome, Outcome::AnswerWithoutApi);
  EXPECT_EQ(pcgw_cached_api(cache, 9, 4000).outcome, Outcome::AnswerWithoutApi);
  EXPECT_EQ(pcgw_cached_api(cache, 8, 4000).outcome, Outcome::NoUsableEntry);
}

TEST(PcgwCache, StoreStampsTheCurrentTime) {
  TempDir local;
  const fs::path path = local / "pcgw-cache.json";
  const uint64_t before = unix_now_secs();
  store_pcgw_answer(path, 7, "dx11");
  const uint64_t stamp = read_pcgw_cache(path)["7"]["t"].get<uint64_t>();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, unix_now_secs());
}

TEST(PcgwCache, AnswersStayFreshForTheirLifetime) {
  const auto at = [](const char* api, int64_t age) {
    return json{{"api", api}, {"t", static_cast<int64_t>(kNow) - age}}.dump();
  };
  // {entry stored under "1", outcome at kNow}
  const std::string cases[][2] = {
      {at("dx12", 5'184'000), "api 3"},
      {at("dx12", 5'184'001), "stale"},
      {at("err", 3'600), "no api"},
      {at("err", 3'601), "stale"},
      {at("none", 604'800), "no api"},
      {at("none", 604'801), "stale"},
      {at("vulkan", -100), "api 4"},
      {at("dx9", 0), "api 0"},
      {at("dx10", 1), "api 1"},
      {at("dx11", 2), "api 2"},
      {at("DX12", 5'184'000), "no api"},
      {at("opengl", 5'184'001), "stale"},
      {R"({"api":"dx12","t":-1})", "stale"},
      {R"({"api":"dx12","t":9999999.5})", "stale"},
      {R"({"api":"dx12","t":"9999999"})", "stale"},
      {R"({"api":12,"t":9999999})", "stale"},
      {R"({"api":"dx12"})", "stale"},
      {R"(["dx12",9999999])", "stale"},
  };
  for (const auto& [entry, expected] : cases) {
    const json cache = json::parse(R"({"1":)" + entry + "}");
    const PcgwCacheLookup found = pcgw_cached_api(cache, 1, kNow);
    std::string described = found.outcome == Outcome::Api ? "api " + std::to_string(static_cast<int>(found.api))
                            : found.outcome == Outcome::AnswerWithoutApi ? "no api"
                                                                         : "stale";
    EXPECT_EQ(described, expected) << entry;
  }
}

TEST(PcgwCache, DamagedFilesReadAsEmptyAndAreReplacedOnStore) {
  TempDir dir;
  const char* damaged[] = {"[1,2]", "{} x", "{\"a\":1", "", "\"text\"", "{\"\xFF\":1}"};
  for (const char* text : damaged) {
    const fs::path path = dir.write("pcgw-cache.json", text);
    EXPECT_EQ(read_pcgw_cache(path), json::object()) << text;
  }
  EXPECT_EQ(read_pcgw_cache(dir / "missing.json"), json::object());

  const std::string deep128 = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(read_pcgw_cache(dir.write("deep.json", "{\"a\":" + deep128 + "}")).size(), 1u);
  const std::string deep129 = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(read_pcgw_cache(dir.write("deep.json", "{\"a\":" + deep129 + "}")), json::object());

  const fs::path path = dir.write("pcgw-cache.json", "{} x");
  store_pcgw_answer(path, 5, "dx11", 77);
  EXPECT_EQ(test::read_file(path), R"({"5":{"api":"dx11","t":77}})");
}

TEST(PcgwCache, UnwritableLocationIsIgnored) {
  TempDir dir;
  const fs::path path = dir / "velmora" / "pcgw-cache.json";
  {
    ScopedFault fault(FaultPlan::at_call(FaultOp::Mkdir, 1, InjectedError::AccessDenied));
    store_pcgw_answer(path, 5, "dx11", 77);
    EXPECT_TRUE(fault.fired());
  }
  EXPECT_FALSE(fs::exists(dir / "velmora"));

  // The folder is there but the disk is full: the old cache stays and no
  // temporary is left.
  store_pcgw_answer(path, 5, "dx11", 77);
  const std::string stored = test::read_file(path);
  {
    ScopedFault fault(FaultPlan::at_call(FaultOp::Write, 2, InjectedError::DiskFull));
    store_pcgw_answer(path, 6, "dx12", 78);
    EXPECT_TRUE(fault.fired());
  }
  EXPECT_EQ(test::read_file(path), stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "velmora"), fs::directory_iterator()), 1);
}

TEST(PcgwCache, LivesUnderLocalAppDataOrTheTemporaryFolder) {
  {
    test::ScopedEnv local("LOCALAPPDATA", "/home/u/AppData/Local");
    EXPECT_EQ(pcgw_cache_path(), fs::path("/home/u/AppData/Local/velmora/pcgw-cache.json"));
  }
  test::ScopedEnv unset("LOCALAPPDATA", nullptr);
  EXPECT_EQ(pcgw_cache_path(), platform::temp_directory() / "velmora" / "pcgw-cache.json");
}

TEST(PcgwCache, DisabledByTheSwitchWithAnyValue) {
  {
    test::ScopedEnv off("VELMORA_NO_PCGW", nullptr);
    EXPECT_FALSE(pcgw_disabled());
  }
  test::ScopedEnv empty("VELMORA_NO_PCGW", "");
  EXPECT_TRUE(pcgw_disabled());
}

}  // namespace
}  // namespace corvane
