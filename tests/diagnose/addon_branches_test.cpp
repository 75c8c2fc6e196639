#include "diagnose/addon_branches.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/marker.h"
#include "support/finding_matchers.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::Expected;
using test::findings_match;
using test::kBad;
using test::kOk;
using test::kWarn;

struct BranchCase {
  const char* name;
  std::string log;
  std::vector<Expected> expected;
};

TEST(AddonBranch, NeuralUpstreamWinsThenFerrowWithoutTheDlss5Addon) {
  GameInfo game;
  EXPECT_EQ(choose_addon_branch(game), AddonBranch::Dlss5Addon);
  game.has_ferrow_addon = true;
  EXPECT_EQ(choose_addon_branch(game), AddonBranch::Ferrow);
  game.has_ruza5_addon = true;
  EXPECT_EQ(choose_addon_branch(game), AddonBranch::Dlss5Addon);
  game.has_neural_upstream = true;
  EXPECT_EQ(choose_addon_branch(game), AddonBranch::NeuralUpstream);
}

TEST(NeuralUpstreamFindings, FirstStepThatAppliesEndsTheBranch) {
  const std::string registered = "[NRPRE] addon registered\n";
  const BranchCase cases[] = {
      {"refused, code after the last marker",
       "Failed to load add-on 'nvngx.dll.addon64' with error code 5 error code 126!!\n[NRPRE] addon registered",
       {{kBad, "nvngx.dll.addon64 (Neural Upstream), error code 126."}}},
      {"refused without a code shows the line",
       "Failed to load add-on nvngx.dll.addon64!",
       {{kBad, "error code Failed to load add-on nvngx.dll.addon64."}}},
      {"never registered",
       "ReShade up\n",
       {{kBad, "never registered. nvngx.dll.addon64 is missing from              the"}}},
      {"not hooked",
       registered + "[NRPRE] no NGX evaluate could be hooked\n2c: NR Evaluate(x) -> 0x00000001",
       {{kOk, "(RUZA5 NR Pre-Upscale) registered."}, {kBad, "could not hook the game's NGX evaluate"}}},
      {"ran",
       "RUZA5 NR Pre-Upscale\n2c: NR Evaluate(1) -> 0x00000001\nNR Evaluate(2) FAILED",
       {{kOk, "registered"}, {kOk, "Neural rendering ran: Neural Upstream evaluated"}}},
      {"evaluate fails",
       registered + "  NR Evaluate(3) FAILED 0xBAD  \n",
       {{kOk, "registered"}, {kBad, "evaluating it fails: NR Evaluate(3) FAILED 0xBAD"}}},
      {"create fails on the first line lacking success",
       registered + "SNIPPET CreateFeature(18) -> 0x00000001\n SNIPPET CreateFeature(18) -> 0xBAD00001 \n",
       {{kOk, "registered"}, {kBad, "create the DLSS 5 network: SNIPPET CreateFeature(18) -> 0xBAD00001"}}},
      {"wrong model", registered + "2b: core exports missing", {{kOk, "registered"}, {kBad, "(its NGX exports"}}},
      {"eval without network",
       registered + "[NRPRE] eval feat=1\n[NRPRE] CreateFeature id=1",
       {{kOk, "registered"}, {kWarn, "Press F7 in game"}}},
      {"feature without frames",
       registered + "[NRPRE] CreateFeature id=1",
       {{kOk, "registered"}, {kWarn, "session ended at a menu"}}},
      {"no NGX call",
       registered,
       {{kOk, "registered"},
        {kBad,
         "No NGX call was intercepted: this game's own DLSS never ran. Turn DLSS on in the              game's"}}},
  };
  for (const BranchCase& c : cases) {
    EXPECT_TRUE(findings_match(neural_upstream_findings(ReshadeLog::of_text(c.log)), c.expected)) << c.name;
  }
}

TEST(FerrowFindings, RefusalRegistrationAndEvaluations) {
  const std::string attached = "RenoDX DLSS attached\n";
  const BranchCase cases[] = {
      {"refused",
       "Failed to load add-on renodx-dlss.addon64: error code  126 !! error code 5",
       {{kBad, "(Ferrow's add-on), error code 126 ."}}},  // trimmed before the "!" go
      {"refused without a code", "Failed to load add-on renodx-dlss.addon64", {{kBad, "error code unknown."}}},
      {"not registered", "failed to register RenoDX DLSS\n" + attached, {{kBad, "could not register with ReShade."}}},
      {"never attached",
       "nothing",
       {{kBad, "never attached. renodx-dlss.addon64 is missing from the game              folder"}}},
      {"zero evaluations",
       attached + "snippet after 0 successful evaluations\nsnippet after 0 successful evaluations",
       {{kOk, "attached."}, {kWarn, "No finished evaluation in the log yet."}}},
      {"largest count",
       attached + "snippet after 5 successful evaluations\nsnippet after 12 successful evaluations\n"
                  "NR evaluation failed",
       {{kOk, "attached."}, {kOk, "Neural rendering ran: 12 successful evaluations in the last session."}}},
      {"failures counted",
       attached + "NR evaluation failedNR evaluation failed\nNR evaluation failed",
       {{kOk, "attached."}, {kBad, "evaluation failed 3 times in Ferrow's add-on."}}},
      {"model and feature problems go on to the evaluations",
       attached + "nvngx_dlssnr.dll missing\nNR device feature initialization failed",
       {{kOk, "attached."}, {kBad, "(nvngx_dlssnr.dll). Install"}, {kBad, "(616 or later)"}, {kWarn, "No finished"}}},
  };
  for (const BranchCase& c : cases) {
    EXPECT_TRUE(findings_match(ferrow_findings(ReshadeLog::of_text(c.log)), c.expected)) << c.name;
  }
}

struct Dlss5Case {
  const char* name;
  std::string log;
  bool host64;
  std::vector<Expected> expected;
};

TEST(Dlss5AddonFindings, RegistrationToggleAndEvaluation) {
  const std::string registered = "DLSS 5 Neural Rendering\n";
  const std::string ran = "inline feature 18 evaluation succeeded\n";
  const std::string six_creates =
      "feature 18 created via a\nfeature 18 created via b\nfeature 18 created via c\n"
      "feature 18 created via d\nfeature 18 created via e\nfeature 18 created via f\n";
  const Dlss5Case cases[] = {
      {"code 1114 with a bang",
       "Failed to load add-on renodx-ruza5.addon64 error code 1114!",
       false,
       {{kBad,
         "error code 1114 (the add-on's DLL entry point failed; usually a CPU without AVX2 or a mismatched "
         "ReShade version)."}}},
      {"code 1114 with a full stop",
       "Failed to load add-on renodx-ruza5.addon64 error code 1114.",
       false,
       {{kBad, "renodx-ruza5.addon64, error code 1114.."}}},
      {"unsigned",
       "Failed to load add-on renodx-ruza5 error code 2148073478",
       false,
       {{kBad, "error code 2148073478 (0x80090006 = the process refuses unsigned DLLs; nothing can be done)."}}},
      {"never registered in host64",
       "",
       true,
       {{kBad,
         "missing from host64\\ (where the add-on lives when the game is 32-bit or on the Feeder's helper "
         "mode), disabled"}}},
      {"never registered in the game folder", "", false, {{kBad, "is missing from the game folder, disabled"}}},
      {"toggled off wins",
       registered + "NR toggled ON\nNR toggled OFF",
       false,
       {{kOk, "The DLSS 5 Neural Rendering add-on registered."}, {kWarn, "may be OFF"}}},
      {"toggled on", registered + "NR toggled ON", false, {{kOk, "registered"}, {kOk, "toggled ON (F6)."}}},
      {"ran",
       registered + ran + "feature 18 created via x",
       false,
       {{kOk, "registered"}, {kOk, "Neural rendering ran: the add-on evaluated"}}},
      {"six creates reaching 600",
       registered + ran + six_creates + "evaluation succeeded (count=600)",
       false,
       {{kOk, "registered"}, {kOk, "Neural rendering ran:"}}},
      {"six creates",
       registered + ran + six_creates,
       false,
       {{kOk, "registered"}, {kBad, "the feature was created 6 times and the add-on opened 1 worksets"}}},
      {"two worksets",
       registered + ran +
           "second NR workset is live\nsecond NR workset is live\n"
           "evaluation succeeded (count=600",
       false,
       {{kOk, "registered"}, {kBad, "created 0 times and the add-on opened 3 worksets"}}},
      {"saw the game's DLSS",
       registered + "feature=1 (DLSS/DLAA)",
       false,
       {{kOk, "registered"}, {kWarn, "feature 18 never created"}}},
  };
  for (const Dlss5Case& c : cases) {
    GameInfo game;
    std::vector<Finding> out;
    add_dlss5_addon_findings(ReshadeLog::of_text(c.log), game, c.host64, out);
    EXPECT_TRUE(findings_match(out, c.expected)) << c.name;
  }
}

TEST(Dlss5AddonFindings, NativeDlssWithoutInterceptedCalls) {
  test::TempDir dir;
  const std::string log = "DLSS 5 Neural Rendering\n";
  struct Case {
    const char* name;
    GraphicsApi api;
    bool has_feeder;
    bool has_bridge;
    const char* marker;  // nullptr: none
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"DX11 without bridge",
       GraphicsApi::Dx11,
       false,
       false,
       nullptr,
       {{kOk, "registered"}, {kBad, "The DX11 bridge covers exactly this and is not installed here — run Install"}}},
      {"DX11 with bridge",
       GraphicsApi::Dx11,
       false,
       true,
       nullptr,
       {{kOk, "registered"},
        {kBad,
         "No NGX call was intercepted: this game's own DLSS never ran. Turn DLSS on in the "
         "game's graphics settings (the add-on"}}},
      {"DX11 with a bridging build",
       GraphicsApi::Dx11,
       false,
       false,
       "renodx-ruza5-8.1",
       {{kOk, "registered"}, {kBad, "this game's own DLSS never ran"}}},
      {"DX12 with Feeder leftovers",
       GraphicsApi::Dx12,
       true,
       false,
       nullptr,
       {{kOk, "registered"}, {kWarn, "ruza5-feed.addon64 is still present"}, {kBad, "own DLSS never ran"}}},
  };
  for (const Case& c : cases) {
    GameInfo game;
    game.exe = dir / c.name / "Game.exe";
    game.native_dlss = true;
    game.api = c.api;
    game.has_feeder = c.has_feeder;
    game.has_dx11_bridge = c.has_bridge;
    if (c.marker != nullptr) test::write_file(addon_folder(game) / kRuza5AddonMarker, c.marker);
    std::vector<Finding> out;
    add_dlss5_addon_findings(ReshadeLog::of_text(log), game, false, out);
    EXPECT_TRUE(findings_match(out, c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace corvane
