/*
 * Tests for patch_lumenite_traa and the text edit behind it, patch_traa_text. patch_lumenite_traa
 * works on a folder's reshade-shaders/Shaders/lumenite_TRAA.fx. It returns nullopt when there is
 * no shader, and otherwise a label: patched, already applied, or skipped with the edit whose
 * anchor was missing. It fails only when the file cannot be read or written. The TraaPatch fixture
 * supplies a temporary folder and writes shader text at that fixed path. kPatchedStandin spells
 * out the whole expected output, so any change to the inserted text shows as a test failure.
 */
#include "installer/steps/lumenite_traa_patch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault_injection.h"
#include "support/feeder_road.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPatched = "reshade-shaders/Shaders/lumenite_TRAA.fx (UI protect patch)";
constexpr std::string_view kAlready = "reshade-shaders/Shaders/lumenite_TRAA.fx (UI protect, already applied)";

// This builds the label reported when an edit's anchor is not found, naming that edit.
std::string skipped(std::string_view edit) {
  return "reshade-shaders/Shaders/lumenite_TRAA.fx (UI protect skipped: " + std::string(edit) + " layout changed)";
}

// The stand-in shader after the patch, written out in full: the edge-mode
// default, the two options before IMPORTS, the mask before the namespace,
// the confidence block and the longer tooltip.
constexpr std::string_view kPatchedStandin =
    "// LumeniteFX TRAA stand-in\n"
    "#include \"ReShade.fxh\"\n"
    "\n"
    "uniform int EDGE_MODE <\n"
    "    ui_type = \"combo\";\n"
    "    ui_items = \"Luma\\0Geometric\\0\";\n"
    "    ui_tooltip = \"Luma: every edge.\\n\"\n"
    "                 \"Geometric: silhouettes only, ignores flat UI.\";\n"
    "    > = 1;\n"
    "\n"
    "\n"
    "// RUZA5_TRAA_UI_PROTECT -- favour current frame on HUD/text (Velmora)\n"
    "uniform bool UI_PROTECT <\n"
    "    ui_label = \"Protect UI / text (skip temporal)\";\n"
    "    ui_tooltip = \"Lowers temporal blend where RUZA5_Mask distrusts motion, and where\\n\"\n"
    "                 \"sharp luma edges lack geometric depth/normal structure (typical HUD/text).\\n\"\n"
    "                 \"Needs Kernel above + DLSS 5 Feed above this effect for the bias mask.\";\n"
    "> = true;\n"
    "\n"
    "uniform float UI_PROTECT_STRENGTH <\n"
    "    ui_type = \"drag\";\n"
    "    ui_min = 0.0; ui_max = 1.0; ui_step = 0.05;\n"
    "    ui_label = \"UI protect strength\";\n"
    "> = 1.0;\n"
    "\n"
    "/*--------------.\n"
    "| :: IMPORTS :: |\n"
    "'--------------*/\n"
    "#include \"lumenite_common.fxh\"\n"
    "\n"
    "\n"
    "// RUZA5_TRAA_UI_PROTECT -- same pooled mask Feed writes (bias-current-colour)\n"
    "texture RUZA5_Mask { Width = BUFFER_WIDTH; Height = BUFFER_HEIGHT; Format = R8; };\n"
    "sampler sRUZA5_Mask { Texture = RUZA5_Mask; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };\n"
    "\n"
    "namespace LumeniteTRAA {\n"
    "float4 PS_TRAA(float4 vpos : SV_Position, float2 texcoord : TEXCOORD) : SV_Target\n"
    "{\n"
    "    float confidence = 0.5;\n"
    "    confidence = saturate(confidence + 0.11 * 4.0 * confidence * (1.0 - confidence));\n"
    "\n"
    "    // RUZA5_TRAA_UI_PROTECT\n"
    "    if (UI_PROTECT)\n"
    "    {\n"
    "        float distrust = tex2Dlod(sRUZA5_Mask, float4(texcoord, 0.0, 0.0)).x;\n"
    "        float4 nPack = tex2Dlod(Kernel::sNormals, float4(texcoord, 0.0, 0.0));\n"
    "        float2 px = BUFFER_PIXEL_SIZE;\n"
    "        float dL = tex2Dlod(Kernel::sNormals, float4(texcoord - float2(px.x, 0.0), 0.0, 0.0)).a;\n"
    "        float dR = tex2Dlod(Kernel::sNormals, float4(texcoord + float2(px.x, 0.0), 0.0, 0.0)).a;\n"
    "        float dT = tex2Dlod(Kernel::sNormals, float4(texcoord - float2(0.0, px.y), 0.0, 0.0)).a;\n"
    "        float dB = tex2Dlod(Kernel::sNormals, float4(texcoord + float2(0.0, px.y), 0.0, 0.0)).a;\n"
    "        float depthEdge = abs(dL - dR) + abs(dT - dB);\n"
    "        float nEdge = length(nPack.xyz - tex2Dlod(Kernel::sNormals, float4(texcoord + float2(px.x, 0.0), 0.0, "
    "0.0)).xyz);\n"
    "        float lumaEdge = abs(GetLuminance(samples[3]) - GetLuminance(samples[5]))\n"
    "                       + abs(GetLuminance(samples[1]) - GetLuminance(samples[7]));\n"
    "        // Sharp text/HUD edges without geometric structure\n"
    "        float uiHint = saturate(lumaEdge * 6.0) * (1.0 - saturate(depthEdge * 40.0 + nEdge * 4.0));\n"
    "        // Screen-space UI often gets camera/scene flow while depth stays flat\n"
    "        float mvPx = length(flow * float2(BUFFER_WIDTH, BUFFER_HEIGHT));\n"
    "        float badFlow = saturate(mvPx * 0.25) * (1.0 - saturate(depthEdge * 40.0));\n"
    "        float skip = saturate(max(max(distrust, uiHint), badFlow) * UI_PROTECT_STRENGTH);\n"
    "        confidence *= (1.0 - skip);\n"
    "    }\n"
    "\n"
    "    float2 historyUV = texcoord + flow;\n"
    "    return 0;\n"
    "}\n"
    "technique Lumenite_TRAA <\n"
    "    ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\\n\\nPlace BELOW DLSS 5 Feed. Edge "
    "Detection=Geometric + Protect UI/text reduce HUD smear.\\nUses RUZA5_Mask from Feed when present (Velmora UI "
    "protect patch).\";\n"
    "> { pass { PixelShader = PS_TRAA; } }\n"
    "}\n";

// Only the first occurrence is replaced. A missing from fails the calling test instead of quietly
// returning the text unchanged, so every derived case really differs from the base.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class TraaPatch : public ::testing::Test {
 protected:
  fs::path shader() const { return dir / "reshade-shaders" / "Shaders" / "lumenite_TRAA.fx"; }
  void put(std::string_view text) const { test::write_file(shader(), text); }

  test::TempDir dir;
};

TEST_F(TraaPatch, PatchesTheShaderOnceAndThenReportsItApplied) {
  put(test::traa_shader_standin());
  // The first call changes the file and reports kPatched. The second finds the patch already in
  // place, leaves the file byte for byte as it was and reports kAlready.
  auto first = patch_lumenite_traa(dir.path());
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(*first, std::optional<std::string>(kPatched));
  EXPECT_EQ(test::read_file(shader()), kPatchedStandin);

  auto second = patch_lumenite_traa(dir.path());
  ASSERT_TRUE(second) << second.error().chain_text();
  EXPECT_EQ(*second, std::optional<std::string>(kAlready));
  EXPECT_EQ(test::read_file(shader()), kPatchedStandin);
}

// A shader the patch does not recognise is never half patched: the first
// missing anchor names the edit and the file stays as it was.
TEST_F(TraaPatch, LeavesAShaderOfAnotherLayoutAsItWas) {
  const std::string standin = test::traa_shader_standin();
  std::string crlf;
  // Every newline becomes CRLF. The anchors no longer match, so the very first edit, EDGE_MODE, is
  // reported as skipped.
  for (char c : standin) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* name;
    std::string text;
    std::string label;
  };
  // Each case breaks one anchor. The label names the first edit that cannot find its anchor, in
  // the order EDGE_MODE, IMPORTS, namespace, PS_TRAA.
  const Case cases[] = {
      {"CRLF line ends", crlf, skipped("EDGE_MODE")},
      {"edge mode default already changed", replaced(standin, "    > = 0;", "    > = 2;"), skipped("EDGE_MODE")},
      {"no IMPORTS banner", replaced(standin, "| :: IMPORTS :: |", "| :: INCLUDES :: |"), skipped("IMPORTS")},
      {"namespace renamed", replaced(standin, "namespace LumeniteTRAA {", "namespace LumeniteTRAA2 {"),
       skipped("namespace")},
      {"confidence line changed", replaced(standin, "0.11 * 4.0", "0.12 * 4.0"), skipped("PS_TRAA")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    auto label = patch_lumenite_traa(dir.path());
    ASSERT_TRUE(label) << label.error().chain_text();
    EXPECT_EQ(*label, std::optional<std::string>(c.label));
    // The shader is left byte-identical to what was written, so no earlier edit survives a later
    // failed one.
    EXPECT_EQ(test::read_file(shader()), c.text);
  }
}

TEST_F(TraaPatch, TheTooltipIsTheOneEditThatNeedsNoAnchor) {
  const std::string standin = test::traa_shader_standin();
  // The short tooltip no longer matches the tooltip text. The patch still succeeds with every
  // other edit and reports kPatched.
  const std::string without = replaced(standin, "Temporal Reprojection Anti-Aliasing.\";", "TRAA.\";");
  put(without);
  auto label = patch_lumenite_traa(dir.path());
  ASSERT_TRUE(label) << label.error().chain_text();
  EXPECT_EQ(*label, std::optional<std::string>(kPatched));
  // The expected file is the full patched text with the long tooltip swapped back to the short
  // one.
  const std::string tooltip_patched =
      replaced(std::string(kPatchedStandin),
               "Temporal Reprojection Anti-Aliasing.\\n\\nPlace BELOW DLSS 5 Feed. Edge "
               "Detection=Geometric + Protect UI/text reduce HUD smear.\\nUses RUZA5_Mask "
               "from Feed when present (Velmora UI protect patch).\";",
               "TRAA.\";");
  EXPECT_EQ(test::read_file(shader()), tooltip_patched);

  // Every occurrence of an anchor is replaced.
  const std::string twice = standin + "// again\n    ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\";\n";
  const auto outcome = patch_traa_text(twice);
  ASSERT_TRUE(outcome.text);
  EXPECT_EQ(outcome.text->find("ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\";"), std::string::npos);
}

TEST_F(TraaPatch, NothingToPatchWithoutTheShader) {
  auto label = patch_lumenite_traa(dir.path());
  ASSERT_TRUE(label) << label.error().chain_text();
  // With no shader, the result is nullopt and no folder is created.
  EXPECT_EQ(*label, std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "reshade-shaders"));
}

TEST_F(TraaPatch, FailsOnlyWhenTheShaderCannotBeReadOrWritten) {
  // These bytes make the read fail. The error starts with "reading" and the shader's path.
  put("namespace LumeniteTRAA {\xff\xfe}\n");
  auto unreadable = patch_lumenite_traa(dir.path());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().chain_text().starts_with("reading " + shader().string() + ": "))
      << unreadable.error().chain_text();

  put(test::traa_shader_standin());
  using platform::FaultOp;
  using platform::FaultPlan;
  // The trailing * in the pattern also matches any path that begins with the shader's name. The
  // write fails with the exact OS message, and the original text stays on disk.
  const platform::ScopedFault fault(
      FaultPlan::at_path(FaultOp::Write, "*/lumenite_TRAA.fx*", platform::InjectedError::AccessDenied));
  auto unwritable = patch_lumenite_traa(dir.path());
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().chain_text(),
            "writing patched " + shader().string() + ": Access is denied. (os error 13)");
  EXPECT_EQ(test::read_file(shader()), test::traa_shader_standin());
}

}  // namespace
}  // namespace corvane
