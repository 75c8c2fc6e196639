// The Ferrow road with the engine's own steps against the fake services. No
// "install" request reaches it: the flow sets the consumer from the route
// choice, which picks the Ferrow add-on only for an earlier setup, and the
// flow refuses to install over one. So the install operation runs here in
// process with VELMORA_CONSUMER inherited, as the plan honours it, and
// "inspect" shows the plan that the same inherited switch gives.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "installer/install_operation.h"
#include "installer/step_table.h"
#include "main/inspect_report.h"
#include "support/ferrow_road.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::map<std::string, std::string>;

Files folder_files(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_string()] = test::read_file(entry.path());
    }
  }
  return files;
}

Request inspect_request(const fs::path& exe) { return Request{"inspect", exe, "auto", "auto", "auto", "auto"}; }

class FerrowRoadInstall : public ::testing::Test {
 protected:
  FerrowRoadInstall() {
    test::PeWriter::pe32_plus().import("d3d11.dll", {"D3D11CreateDevice"}).write(exe());
    for (const auto& [name, bytes] : before) test::write_file(game() / name, bytes);
  }
  fs::path game() const { return dir_ / "Game"; }
  fs::path exe() const { return game() / "Game.exe"; }

  test::TempDir dir_;
  test::ScopedWinePrefix wine_;  // a machine without display adapters: no GPU blocker
  test::ScopedEnv local_{"LOCALAPPDATA", (dir_ / "local").c_str()};
  test::ScopedEnv no_pcgw_{"VELMORA_NO_PCGW", "1"};
  test::ScopedEnv consumer_{"VELMORA_CONSUMER", "rq"};
  test::ScopedEnv api_{"VELMORA_API", nullptr};
  test::ScopedEnv mode_{"VELMORA_MODE", nullptr};
  test::ScopedEnv rtxmfg_{"VELMORA_RTXMFG", nullptr};
  test::ScopedEnv ada_{"VELMORA_ADA_MFG", nullptr};
  test::ScopedEnv pin_{"VELMORA_RENODX_TAG", "renodx-ruza5-4.70"};  // as the flow sets it; Ferrow ignores it
  test::ScopedEnv no_api_{"VELMORA_NO_API", nullptr};
  test::FakeServices net_;
  test::FerrowRoad road_ = test::publish_ferrow_road(net_);

  // A DX11 game with DLSS of its own, holding the DLSS 5 add-on of an earlier
  // setup with its markers, the DX11 bridge and the Neural Upstream add-on.
  const Files before = {
      {"nvngx_dlss.dll", "the game's DLSS"},
      {"renodx-ruza5.addon64", "DLSS 5 add-on 4.70"},
      {"renodx-ruza5.addon64.velmora", "renodx-ruza5-4.70"},
      {"renodx-ruza5.settings.velmora", ""},
      {"ruza5-bridge.addon64", "bridge"},
      {"nvngx.dll.addon64", "Neural Upstream"},
      {"Engine.ini", "[Core]\n"},
  };
};

TEST_F(FerrowRoadInstall, ReplacesTheDlss5AddonAndWhatFerrowReplacesAndInspectSeesTheSetupComplete) {
  std::ostringstream events;
  Result<std::vector<StepResult>> results = [&] {
    ScopedEventCapture capture(events);
    return run_install(exe(), RouteKind::ReshadeAddon, QualityPreset::Auto, step_function);
  }();
  ASSERT_TRUE(results) << results.error().chain_text() << "\n" << events.str();
  EXPECT_EQ(*results,
            (std::vector<StepResult>{
                {"ReShade (add-on build)", {"dxgi.dll"}},
                {"Remove the RenoDX DLSS 5 add-on (another neural add-on replaces it)", {"renodx-ruza5.addon64"}},
                {"Remove add-ons Ferrow's replaces (Neural Upstream, DX11 bridge)",
                 {"nvngx.dll.addon64", "ruza5-bridge.addon64"}},
                {"Ferrow DLSS add-on", {"renodx-dlss.addon64 (renodx-dlss-RQ-1.10)"}},
                {"DLSS 5 model (nvngx_dlssnr.dll)", {"nvngx_dlssnr.dll (dlssnr-310.8.RQ-v2)"}},
                {"ReShade config", {"ReShade.ini"}},
                {"GPU preference", {}},
            }));

  Files expected = {{"Game.exe", test::read_file(exe())},
                    {"nvngx_dlss.dll", "the game's DLSS"},
                    {"Engine.ini", "[Core]\n"},
                    {"dxgi.dll", road_.native.reshade64},
                    {"dxgi.dll.velmora", road_.native.reshade_version},
                    {"renodx-dlss.addon64", road_.ferrow},
                    {"renodx-dlss.addon64.velmora", road_.ferrow_tag},
                    {"renodx-dlss.addon64.chosen.velmora", ""},
                    {"nvngx_dlssnr.dll", road_.native.model},
                    {"nvngx_dlssnr.dll.velmora", road_.native.model_tag}};
  Files after = folder_files(game());
  ASSERT_TRUE(after.contains("ReShade.ini"));
  after.erase("ReShade.ini");
  EXPECT_EQ(after, expected);

  // The switch still inherited: the Ferrow plan, now with nothing to remove,
  // and the setup complete without a DX11 bridge. Unset: the DLSS 5 plan,
  // which would take the Ferrow add-on out first.
  auto report = inspect_report(exe(), inspect_request(exe()));
  ASSERT_TRUE(report) << report.error().chain_text();
  EXPECT_EQ((*report)["steps"], json({"ReShade (add-on build)", "Ferrow DLSS add-on", "DLSS 5 model (nvngx_dlssnr.dll)",
                                      "ReShade config"}));
  EXPECT_EQ((*report)["complete"], true);
  EXPECT_EQ((*report)["components"], json::parse(R"([{"name":"ReShade","present":true},
      {"name":"Neural add-on","present":true},{"name":"Neural model","present":true},
      {"name":"Feeder","present":false},{"name":"OptiScaler","present":false}])"));

  test::ScopedEnv unset("VELMORA_CONSUMER", nullptr);
  auto dlss5 = inspect_report(exe(), inspect_request(exe()));
  ASSERT_TRUE(dlss5) << dlss5.error().chain_text();
  EXPECT_EQ((*dlss5)["steps"],
            json({"ReShade (add-on build)", "Remove the Ferrow DLSS add-on (another neural add-on replaces it)",
                  "DLSS 5 add-on + models", "DLSS 5 DX11 bridge", "ReShade config"}));
}

}  // namespace
}  // namespace corvane
