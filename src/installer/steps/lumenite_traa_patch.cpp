/*
 * Patches LumeniteFX's TRAA shader text with five anchored edits and writes the result back over
 * the file. patch_lumenite_traa reads the shader from the game folder, requires it to be UTF-8,
 * and hands the text to patch_traa_text. That function applies kEdits in order through
 * replace_all. A shader already holding kTraaPatchMarker is not edited. A missing anchor of a
 * named edit returns no text, so the file is rewritten only when every named edit found its
 * anchor. Each outcome carries a label naming the shader and what happened to it.
 */
#include "installer/steps/lumenite_traa_patch.h"

#include <array>

#include <fmt/format.h>

#include "installer/step_kit.h"
#include "platform/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A shader of some hundred KiB at most; anything far larger is not LumeniteFX's.
constexpr uint64_t kMaxShaderBytes = 16 * 1024 * 1024;

// The edge-detection option's default becomes 1 (geometric).
constexpr std::string_view kEdgeModeAnchor =
    "\"Geometric: silhouettes only, ignores flat UI.\";\n"
    "    > = 0;";
// The anchor includes the tooltip line above the default, so only this option's "> = 0;" matches
// and becomes "> = 1;".
constexpr std::string_view kEdgeModeReplacement =
    "\"Geometric: silhouettes only, ignores flat UI.\";\n"
    "    > = 1;";

// The two options of the patch, put in front of the IMPORTS banner.
constexpr std::string_view kUiProtectUniforms =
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
    "\n";
// The uniforms are inserted in front of this banner, and the banner itself stays in the text.
constexpr std::string_view kImportsAnchor =
    "/*--------------.\n"
    "| :: IMPORTS :: |\n"
    "'--------------*/";

// The Feeder's pooled mask, declared before the effect's namespace.
constexpr std::string_view kMaskDeclarations =
    "\n"
    "// RUZA5_TRAA_UI_PROTECT -- same pooled mask Feed writes (bias-current-colour)\n"
    "texture RUZA5_Mask { Width = BUFFER_WIDTH; Height = BUFFER_HEIGHT; Format = R8; };\n"
    "sampler sRUZA5_Mask { Texture = RUZA5_Mask; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };\n"
    "\n";
// The mask texture and sampler are inserted in front of this line, so they are declared at file
// scope, outside the effect's namespace.
constexpr std::string_view kNamespaceAnchor = "namespace LumeniteTRAA {";

// The history confidence lowered where the mask, a flat sharp edge or
// motion over flat depth points at UI.
constexpr std::string_view kPsTraaAnchor =
    "    confidence = saturate(confidence + 0.11 * 4.0 * confidence * (1.0 - confidence));\n"
    "\n"
    "    float2 historyUV = texcoord + flow;";
// The replacement repeats both anchor lines and puts the UI-protect block between them. skip is
// the largest of distrust, uiHint and badFlow, times UI_PROTECT_STRENGTH, clamped to 0..1, and
// confidence is scaled by 1 - skip. For example, a distrust of 0.5 at strength 1.0 halves the
// confidence.
constexpr std::string_view kPsTraaReplacement =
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
    "    float2 historyUV = texcoord + flow;";

// This edit has an empty name, so a shader without this tooltip is still patched and only the
// tooltip stays as it was.
constexpr std::string_view kTooltipAnchor = "ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\";";
constexpr std::string_view kTooltipReplacement =
    "ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\\n\\nPlace BELOW DLSS 5 Feed. Edge Detection=Geometric + "
    "Protect UI/text reduce HUD smear.\\nUses RUZA5_Mask from Feed when present (Velmora UI protect patch).\";";

// With `replacement` empty, the edit writes before_anchor followed by the anchor. Otherwise the
// anchor is swapped for `replacement`.
struct TraaEdit {
  std::string_view name;  // in the skip label; empty: the edit needs no anchor
  std::string_view anchor;
  std::string_view before_anchor;  // inserted in front of the anchor, which stays
  std::string_view replacement;    // replaces the anchor when not empty
};

// Applied in this order, each to the text the previous one left.
constexpr std::array<TraaEdit, 5> kEdits = {{
    {"EDGE_MODE", kEdgeModeAnchor, "", kEdgeModeReplacement},
    {"IMPORTS", kImportsAnchor, kUiProtectUniforms, ""},
    {"namespace", kNamespaceAnchor, kMaskDeclarations, ""},
    {"PS_TRAA", kPsTraaAnchor, "", kPsTraaReplacement},
    {"", kTooltipAnchor, "", kTooltipReplacement},
}};

// For example, the outcome "UI protect patch" gives "reshade-shaders/Shaders/lumenite_TRAA.fx (UI
// protect patch)".
std::string label(std::string_view outcome) {
  return fmt::format("reshade-shaders/Shaders/{} ({})", kTraaShaderName, outcome);
}

// Every occurrence of `anchor` replaced, left to right, never inside what was inserted.
std::string replace_all(std::string_view text, std::string_view anchor, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  // The search resumes in the original text just past each match. For example, "aXbXc" with anchor
  // "X" and replacement "YY" gives "aYYbYYc".
  for (size_t at = text.find(anchor); at != std::string_view::npos; at = text.find(anchor, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + anchor.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

TraaPatchOutcome patch_traa_text(std::string_view text) {
  // Checked before any edit, so patching a second time returns the "already applied" label and no
  // text.
  if (text.find(kTraaPatchMarker) != std::string_view::npos) return {label("UI protect, already applied"), {}};
  std::string patched(text);
  for (const TraaEdit& edit : kEdits) {
    // The anchor is looked for in the text the earlier edits left. Returning here drops those
    // earlier edits, because `patched` is local.
    if (patched.find(edit.anchor) == std::string::npos) {
      if (edit.name.empty()) continue;
      return {label(fmt::format("UI protect skipped: {} layout changed", edit.name)), {}};
    }
    // For example, the IMPORTS edit becomes kUiProtectUniforms followed by the banner, so the
    // banner is kept after the insert.
    const std::string replacement =
        edit.replacement.empty() ? fmt::format("{}{}", edit.before_anchor, edit.anchor) : std::string(edit.replacement);
    patched = replace_all(patched, edit.anchor, replacement);
  }
  return {label("UI protect patch"), std::move(patched)};
}

// Anything that kit::is_plain_file rejects at the shader's path counts as no shader, and the
// result is nullopt.
Result<std::optional<std::string>> patch_lumenite_traa(const fs::path& game_folder) {
  const fs::path path = game_folder / "reshade-shaders" / "Shaders" / kTraaShaderName;
  if (!kit::is_plain_file(path)) return std::optional<std::string>();
  // Reading is bounded by kMaxShaderBytes.
  auto text = platform::read_file(path, kMaxShaderBytes);
  // Invalid UTF-8 is turned into a failure here, so it gets the same "reading" wrap as a failed
  // read.
  if (text && !util::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return fail(Error::wrap(fmt::format("reading {}", util::path_text_lossy(path)), std::move(text.error())));

  TraaPatchOutcome outcome = patch_traa_text(*text);
  // The file is written only when the outcome has text. The "already applied" and "skipped"
  // outcomes still return their label for the step's list.
  if (outcome.text) {
    if (auto written = platform::replace_file(path, *outcome.text); !written) {
      return fail(
          Error::wrap(fmt::format("writing patched {}", util::path_text_lossy(path)), std::move(written.error())));
    }
  }
  return std::optional<std::string>(std::move(outcome.label));
}

}  // namespace corvane
