/*
 * Checks dispatch_operation with flows that record which operation ran and the request each one
 * got. Validation runs in a fixed order: quality, then input mode, then operation, then API. The
 * first failure ends the call before any flow runs, and the route text is not checked at all. The
 * chosen input mode and API are exported to VELMORA_MODE and VELMORA_API, and these exports stay
 * even when a later check fails. Restore replaces every choice with auto before its flow sees the
 * request.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;

// Flows that record which one ran and with what request.
struct RecordingFlows {
  // Stays empty until a flow is called, so an empty value proves that validation stopped the
  // dispatch.
  std::optional<std::string> ran;
  Request seen;
  OperationFlows flows;

  RecordingFlows() {
    // Each flow writes its name and request into this object through the captured this pointer and
    // answers {"ran": name}, so the result shows which flow ran.
    auto make = [this](std::string name) {
      return [this, name](const Request& request) -> Result<nlohmann::json> {
        ran = name;
        seen = request;
        return nlohmann::json{{"ran", name}};
      };
    };
    flows = {make("executables"), make("inspect"), make("install"), make("restore"), make("diagnose")};
  }
};

// Every choice defaults to auto and the target is fixed, so only the operation and the choices
// vary between cases.
Request request_of(std::string operation, std::string api = "auto", std::string route = "auto",
                   std::string quality = "auto", std::string input_mode = "auto") {
  return Request{std::move(operation), "C:\\Games\\x.exe", std::move(api),
                 std::move(route),     std::move(quality), std::move(input_mode)};
}

struct ValidationCase {
  const char* name;
  Request request;
  const char* error;  // nullptr: the flow runs
};

TEST(DispatchOperation, ChecksInTheFixedOrder) {
  ScopedEnv mode("VELMORA_MODE", nullptr);
  ScopedEnv api("VELMORA_API", nullptr);
  // Each bad value is paired with others so that the expected error shows which check comes first.
  // In the first case, quality best, input mode x, operation Bogus and API x are all invalid, and
  // the preset error wins.
  const ValidationCase cases[] = {
      {"bad quality before bad operation", request_of("Bogus", "x", "auto", "best", "x"), "Unknown processing preset"},
      {"bad input mode before bad operation", request_of("Bogus", "x", "auto", "auto", "mouse"),
       "Unknown game input mode"},
      {"bad operation before bad api", request_of("Bogus", "dx13"), "Unknown RUZA5 operation"},
      {"capitalised operation", request_of("Inspect"), "Unknown RUZA5 operation"},
      {"bad api", request_of("inspect", "DX11"), "Unknown graphics API"},
      {"quality compared exactly", request_of("inspect", "auto", "auto", "Quality"), "Unknown processing preset"},
      {"route is not checked here", request_of("inspect", "auto", "sideways"), nullptr},
      {"restore ignores every choice", request_of("restore", "dx13", "sideways", "best", "mouse"), nullptr},
      {"valid choices", request_of("install", "dx12", "reshade", "performance", "feeder"), nullptr},
  };
  for (const auto& c : cases) {
    RecordingFlows recording;
    auto result = dispatch_operation(c.request, recording.flows);
    if (c.error != nullptr) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().chain_text(), c.error) << c.name;
      EXPECT_FALSE(recording.ran) << c.name;
    } else {
      // On success the dispatcher returns the flow's JSON exactly as it came.
      ASSERT_TRUE(result) << c.name << ": " << result.error().chain_text();
      EXPECT_EQ(recording.ran, c.request.operation) << c.name;
      EXPECT_EQ(*result, (nlohmann::json{{"ran", c.request.operation}})) << c.name;
    }
  }
}

TEST(DispatchOperation, EachOperationReachesItsOwnFlow) {
  ScopedEnv mode("VELMORA_MODE", nullptr);
  for (const char* operation : {"executables", "inspect", "install", "restore", "diagnose"}) {
    RecordingFlows recording;
    ASSERT_TRUE(dispatch_operation(request_of(operation), recording.flows));
    EXPECT_EQ(recording.ran, operation);
  }
}

TEST(DispatchOperation, RestoreHandsAutoToItsFlow) {
  ScopedEnv mode("VELMORA_MODE", "native");
  ScopedEnv api("VELMORA_API", "dx11");
  RecordingFlows recording;
  // Every choice passed here differs from auto, so each field checked below shows the reset.
  ASSERT_TRUE(dispatch_operation(request_of("restore", "dx12", "optiscaler", "quality", "feeder"), recording.flows));
  EXPECT_EQ(recording.seen.api, "auto");
  EXPECT_EQ(recording.seen.route, "auto");
  EXPECT_EQ(recording.seen.quality, "auto");
  EXPECT_EQ(recording.seen.inputMode, "auto");
  EXPECT_EQ(recording.seen.target, std::filesystem::path("C:\\Games\\x.exe"));
  // Its "auto" input mode removes the inherited mode; "auto" API keeps the inherited one.
  EXPECT_EQ(platform::env_text("VELMORA_MODE"), std::nullopt);
  EXPECT_EQ(platform::env_text("VELMORA_API"), "dx11");
}

TEST(DispatchOperation, ExportsInputModeAndApi) {
  struct Case {
    const char* inherited_mode;
    const char* inherited_api;
    const char* input_mode;
    const char* api;
    std::optional<std::string> mode_after;
    std::optional<std::string> api_after;
  };
  // Auto input mode unsets VELMORA_MODE, while auto API keeps the inherited VELMORA_API; explicit
  // values overwrite both.
  const Case cases[] = {
      {"native", "dx12", "auto", "auto", std::nullopt, "dx12"},
      {nullptr, nullptr, "feeder", "dx11", "feeder", "dx11"},
      {"feeder", "dx11", "native", "dx12", "native", "dx12"},
  };
  for (const auto& c : cases) {
    ScopedEnv mode("VELMORA_MODE", c.inherited_mode);
    ScopedEnv api("VELMORA_API", c.inherited_api);
    RecordingFlows recording;
    ASSERT_TRUE(dispatch_operation(request_of("inspect", c.api, "auto", "auto", c.input_mode), recording.flows));
    EXPECT_EQ(platform::env_text("VELMORA_MODE"), c.mode_after) << c.input_mode;
    EXPECT_EQ(platform::env_text("VELMORA_API"), c.api_after) << c.api;
  }
}

TEST(DispatchOperation, KeepsEnvironmentChangesWhenALaterCheckFails) {
  ScopedEnv mode("VELMORA_MODE", nullptr);
  ScopedEnv api("VELMORA_API", nullptr);
  RecordingFlows recording;
  // Input mode feeder is exported before the operation check fails, but the API is exported only
  // after that check, so VELMORA_API stays unset.
  auto result = dispatch_operation(request_of("bogus", "dx11", "auto", "auto", "feeder"), recording.flows);
  ASSERT_FALSE(result);
  EXPECT_EQ(platform::env_text("VELMORA_MODE"), "feeder");
  EXPECT_EQ(platform::env_text("VELMORA_API"), std::nullopt);

  // Here the operation passes and the API vulkan fails, yet native has already been exported.
  auto bad_api = dispatch_operation(request_of("inspect", "vulkan", "auto", "auto", "native"), recording.flows);
  ASSERT_FALSE(bad_api);
  EXPECT_EQ(platform::env_text("VELMORA_MODE"), "native");
}

TEST(DispatchOperation, PassesFlowErrorsThroughUnchanged) {
  OperationFlows flows = RecordingFlows().flows;
  flows.install = [](const Request&) -> Result<nlohmann::json> {
    // The chain text joins the wrapper and its cause with a colon, and the dispatcher adds nothing
    // to it.
    return fail(Error::wrap("Installation failed", Error("disk full")));
  };
  ScopedEnv mode("VELMORA_MODE", nullptr);
  auto result = dispatch_operation(request_of("install"), flows);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "Installation failed: disk full");
}

TEST(ExportApiChoice, WritesDx11OrElseDx12) {
  ScopedEnv api("VELMORA_API", nullptr);
  // The enum values are written in lowercase.
  export_api_choice(GraphicsApi::Dx11);
  EXPECT_EQ(platform::env_text("VELMORA_API"), "dx11");
  export_api_choice(GraphicsApi::Dx12);
  EXPECT_EQ(platform::env_text("VELMORA_API"), "dx12");
}

}  // namespace
}  // namespace corvane
