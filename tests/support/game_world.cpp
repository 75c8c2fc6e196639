/*
 * Builds a throwaway world for end-to-end runs of the engine binary: a temporary root holding
 * Game, local, profile and wine folders, a Wine registry file naming one display adapter, and the
 * rollback copies and journal an install would leave. back_up must come before record_after,
 * because record_after only fills `after` in the journal that back_up reset. invocation turns an
 * operation, a target and extra JSON into one standard-input document and an environment list, and
 * run hands that to run_engine_binary.
 */
#include "support/game_world.h"

#include <gtest/gtest.h>

#include "journal/inventory.h"
#include "journal/rollback_folder.h"

namespace corvane::test {
namespace {

// Every switch the engine reads from its environment; each run starts without them.
constexpr std::string_view kEngineSwitches[] = {
    "VELMORA_API",
    "VELMORA_MODE",
    "VELMORA_IGNORE_ANTICHEAT",
    "EOS_USE_ANTICHEATCLIENTNULL",
    "VELMORA_SKIP_GPU_CHECK",
    "VELMORA_NO_PCGW",
    "VELMORA_RTXMFG",
    "VELMORA_ADA_MFG",
    "VELMORA_AMPERE_MFG",
    "VELMORA_CONSUMER",
    "VELMORA_OPTI_SOURCE",
    "VELMORA_OPTI_TAG",
    "VELMORA_OPTI_FG",
    "VELMORA_WORKING_SCALE",
    "VELMORA_RENODX_TAG",
    "VELMORA_RENODX_TAG_SOFT",
    "CORVANE_FAULT",
    "CORVANE_FAULT_TRACE",
    "CORVANE_TEST_KILL_AT_FILE_OP",
    "CORVANE_TEST_THROW_AT_STEP",
    "CORVANE_TEST_THROW_AFTER_STEP",
};

}  // namespace

GameWorld::GameWorld() {
  fs::create_directories(root_ / "Game");
  fs::create_directories(root_ / "local");
  fs::create_directories(root_ / "profile");
  fs::create_directories(root_ / "wine");
}

// fs::canonical resolves symbolic links and relative parts of the temporary root, so every path
// built from game() is in resolved form. It throws if Game no longer exists; the constructor
// creates it.
fs::path GameWorld::game() const { return fs::canonical(root_ / "Game"); }

fs::path GameWorld::write(const fs::path& relative, std::string_view bytes) const {
  const fs::path path = game() / relative;
  write_file(path, bytes);
  return path;
}

void GameWorld::nvidia_gpu(std::string_view name, std::string_view driver_version) const {
  WineRegistryFile machine;
  machine.key(display_adapter_key(0))
      .string("DriverDesc", name)
      .string("ProviderName", "NVIDIA")
      .string("DriverVersion", driver_version);
  // Each call rewrites system.reg whole with only adapter 0, so a second call replaces the first
  // GPU rather than adding one.
  write_file(root_ / "wine" / "system.reg", machine.text());
}

void GameWorld::back_up() {
  auto inventory = inventory_game_folder(game());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  const fs::path original = rollback_folder(game()) / "original";
  fs::create_directories(original);
  // copy_file creates no folders, so each key's parent is made first. With default options it
  // throws if the copy already exists, so a second back_up in one world fails.
  for (const auto& [key, digest] : *inventory) {
    fs::create_directories((original / key).parent_path());
    fs::copy_file(game() / key, original / key);
  }
  // Resetting drops any `after` from an earlier round, so the journal written here has `after`
  // absent.
  journal_ = Journal{};
  journal_.before = std::move(*inventory);
  // ASSERT_* in a void helper returns only from the helper; the calling test goes on unless it
  // checks for fatal failures.
  ASSERT_TRUE(write_journal(game(), journal_));
}

void GameWorld::record_after() {
  auto inventory = inventory_game_folder(game());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  journal_.after = std::move(*inventory);
  ASSERT_TRUE(write_journal(game(), journal_));
}

void GameWorld::set_env(std::string name, std::optional<std::string> value) {
  env_.emplace_back(std::move(name), std::move(value));
}

EngineRun GameWorld::run(std::string_view operation, const fs::path& target, nlohmann::json extra) const {
  return run_engine_binary(invocation(operation, target, std::move(extra)));
}

EngineInvocation GameWorld::invocation(std::string_view operation, const fs::path& target, nlohmann::json extra) const {
  // These keys overwrite any the caller put in `extra`. A null `extra` becomes an object here, but
  // an array makes operator[] throw.
  extra["operation"] = operation;
  extra["target"] = target.string();
  EngineInvocation invocation;
  invocation.stdin_bytes = extra.dump();
  invocation.env = {
      {"WINEPREFIX", (root_ / "wine").string()},
      {"LOCALAPPDATA", (root_ / "local").string()},
      {"USERPROFILE", (root_ / "profile").string()},
      {"VELMORA_ENDPOINTS", (root_ / "no-endpoints.json").string()},
  };
  // Each switch is listed with nullopt, meaning it is removed. The removals follow the four world
  // variables and precede env_, so a set_env entry for the same switch is applied after its
  // removal.
  for (std::string_view name : kEngineSwitches) invocation.env.emplace_back(std::string(name), std::nullopt);
  invocation.env.insert(invocation.env.end(), env_.begin(), env_.end());
  invocation.working_dir = root_.path();
  invocation.timeout = timeout_;
  invocation.data_limit_bytes = data_limit_;
  return invocation;
}

std::string result_line(const nlohmann::json& data) {
  return nlohmann::json{{"data", data}, {"event", "result"}}.dump();
}

std::string error_line(std::string_view message) {
  return nlohmann::json{{"event", "error"}, {"message", message}}.dump();
}

std::string reshade_dll_bytes() {
  // The result is 1,048,576 zero bytes with the seven letters of "ReShade" at offsets 100 to 106.
  std::string bytes(1024 * 1024, '\0');
  bytes.replace(100, 7, "ReShade");
  return bytes;
}

}  // namespace corvane::test
