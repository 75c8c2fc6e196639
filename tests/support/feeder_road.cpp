/*
 * Publishes the ReShade-route components on top of the native road and records every byte served
 * in a FeederRoad, so that placed() can later predict the game folder exactly. ReShade's three
 * headers go on the raw-content host, the Feeder zip goes out as a release whose notes may print
 * its digest, and its real SHA-256 becomes the Feeder checksum pin in the endpoints file.
 * LumeniteFX is served as a branch archive. publish_feeder_road runs these steps in a fixed order
 * after the native road, and the Feeder notes are built only after the zip exists, because the
 * Digest variant hashes it.
 */
#include "support/feeder_road.h"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/zip_fixture.h"

namespace corvane::test {
namespace {

// ReShade's headers of the "slim" branch on the raw-content host.
void publish_headers(FakeServices& net, FeederRoad& road) {
  const std::string repo = net.repository(Repo::ReshadeShaders);
  for (std::string_view name : {"ReShade.fxh", "ReShadeUI.fxh", "DrawText.fxh"}) {
    // The bytes are stored in the road first, and the reply is then built from that stored entry,
    // so what is served and what placed() expects come from the same string.
    road.headers[std::string(name)] = fmt::format("// {} stand-in\n", name);
    // Served as /{repo}/slim/Shaders/{name} on the raw-content host.
    net.on(HostRole::GithubRaw, fmt::format("/{}/slim/Shaders/{}", repo, name),
           Reply::bytes(road.headers[std::string(name)]));
  }
}

// Picks the release notes text for the chosen variant; it reads road.feeder_zip and
// road.other_digest, so both must already be set.
std::string notes_text(FeederNotes notes, const FeederRoad& road) {
  switch (notes) {
    case FeederNotes::Digest: {
      std::string upper = sha256_hex(road.feeder_zip);
      // Upper-cases only the hex letters a to f and leaves digits alone, so "3fa9" becomes "3FA9".
      // Notes in upper case test that the digest is found whatever its case.
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
      // The commit is eight characters long, so the upper-cased digest is the only 64-digit word
      // in these notes.
      return fmt::format("## RUZA5-Feeder {}\n\nSHA-256 of the zip: {}\n\nBuilt from commit {}.\n", road.feeder_tag,
                         upper, "0123abcd");
    }
    // other_digest is 64 'a' characters: it has the shape of a digest but never matches the zip.
    case FeederNotes::OtherDigest: return fmt::format("SHA-256: {}\n", road.other_digest);
    case FeederNotes::NoDigest: return "Bug fixes. No checksum this time.\n";
  }
  // Reached only for a value outside the three enumerators, and it yields empty notes.
  return "";
}

// The Feeder's release: its members under a folder, one with backslashes.
void publish_feeder(FakeServices& net, FeederRoad& road, FeederNotes notes) {
  road.feeder_tag = "v1.19.0";
  road.addon64 = "Feeder add-on 64 stand-in";
  road.helper_addon = "Feeder helper add-on stand-in";
  road.addon32 = "Feeder add-on 32 stand-in";
  road.host64_exe = "Feeder host64 helper stand-in";
  road.feed_shader = "// RUZA5_Feed.fx stand-in\n";
  road.other_digest = std::string(64, 'a');
  // The first member is a bare directory entry, and the host64 helper is named with backslashes,
  // so the extraction must accept both separators.
  road.feeder_zip = assemble_zip({
      RawMember("RUZA5-Feeder-1.19.0/", ""),
      RawMember("RUZA5-Feeder-1.19.0/README.txt", "read me"),
      RawMember("RUZA5-Feeder-1.19.0/ruza5-feed.addon64", road.addon64),
      RawMember("RUZA5-Feeder-1.19.0/RUZA5-Feed-Helper.addon64", road.helper_addon),
      RawMember("RUZA5-Feeder-1.19.0/ruza5-feed.addon32", road.addon32),
      RawMember("RUZA5-Feeder-1.19.0\\host64\\ruza5-feed-host64.exe", road.host64_exe),
      RawMember("RUZA5-Feeder-1.19.0/reshade-shaders/Shaders/RUZA5_Feed.fx", road.feed_shader),
  });
  const std::string repo = net.repository(Repo::Feeder);
  // Published as the only Feeder release and not a pre-release, so it is also the latest.
  net.add_release(repo, FakeRelease(road.feeder_tag, {FakeAsset("RUZA5-Feeder-1.19.0.zip", road.feeder_zip)}, false,
                                    notes_text(notes, road)));
  // The pin is the real digest of the zip bytes just assembled, so a download checked against it
  // matches.
  net.edit_endpoints(
      [&](nlohmann::json& endpoints) { endpoints["checksum_pins"]["feeder"] = sha256_hex(road.feeder_zip); });
}

// The branch archive of LumeniteFX, with members no group takes.
void publish_lumenite(FakeServices& net, FeederRoad& road) {
  // Keyed by the destination path the install step uses, not by the path inside the archive;
  // members that are not in this map, README.md and extra/lumenite_X.fx, must not be placed.
  road.lumenite = {
      {"reshade-shaders/Shaders/lumenite_Kernel.fx", "// kernel stand-in\n"},
      {"reshade-shaders/Shaders/lumenite_TRAA.fx", traa_shader_standin()},
      {"reshade-shaders/Shaders/include/lumenite_common.fxh", "// common stand-in\n"},
      {"reshade-shaders/Textures/lumenite_bluenoise256.png", "PNG blue noise stand-in"},
  };
  const std::string top = "LumeniteFX-mainline/";
  // Inside the archive everything sits under the branch folder with Shaders/ and Textures/ at its
  // top, so the install has to strip that folder and re-root the members under reshade-shaders/.
  const std::vector<RawMember> members{
      RawMember(top, ""),
      RawMember(top + "README.md", "# LumeniteFX"),
      RawMember(top + "Shaders/lumenite_Kernel.fx", road.lumenite.at("reshade-shaders/Shaders/lumenite_Kernel.fx")),
      RawMember(top + "Shaders/lumenite_TRAA.fx", road.lumenite.at("reshade-shaders/Shaders/lumenite_TRAA.fx")),
      RawMember(top + "Shaders/extra/lumenite_X.fx", "// not placed"),
      RawMember(top + "Shaders/include/lumenite_common.fxh",
                road.lumenite.at("reshade-shaders/Shaders/include/lumenite_common.fxh")),
      RawMember(top + "Textures/lumenite_bluenoise256.png",
                road.lumenite.at("reshade-shaders/Textures/lumenite_bluenoise256.png")),
  };
  // Served as the zip of refs/heads/mainline on the archive host.
  net.on(HostRole::GithubArchive, fmt::format("/{}/zip/refs/heads/mainline", net.repository(Repo::LumeniteFx)),
         Reply::bytes(assemble_zip(members)));
}

}  // namespace

std::string traa_shader_standin() {
  // Built only from string literals joined with "\n", so every line ends in LF with no CR.
  return "// LumeniteFX TRAA stand-in\n"
         "#include \"ReShade.fxh\"\n"
         "\n"
         "uniform int EDGE_MODE <\n"
         "    ui_type = \"combo\";\n"
         "    ui_items = \"Luma\\0Geometric\\0\";\n"
         "    ui_tooltip = \"Luma: every edge.\\n\"\n"
         "                 \"Geometric: silhouettes only, ignores flat UI.\";\n"
         "    > = 0;\n"
         "\n"
         "/*--------------.\n"
         "| :: IMPORTS :: |\n"
         "'--------------*/\n"
         "#include \"lumenite_common.fxh\"\n"
         "\n"
         "namespace LumeniteTRAA {\n"
         "float4 PS_TRAA(float4 vpos : SV_Position, float2 texcoord : TEXCOORD) : SV_Target\n"
         "{\n"
         "    float confidence = 0.5;\n"
         "    confidence = saturate(confidence + 0.11 * 4.0 * confidence * (1.0 - confidence));\n"
         "\n"
         "    float2 historyUV = texcoord + flow;\n"
         "    return 0;\n"
         "}\n"
         "technique Lumenite_TRAA <\n"
         "    ui_tooltip = \"Temporal Reprojection Anti-Aliasing.\";\n"
         "> { pass { PixelShader = PS_TRAA; } }\n"
         "}\n";
}

// Maps each relative path to its expected bytes. The ReShade proxy stays at the root, and with
// helper the add-on, model and runtime files move under "host64/", so helper=true expects
// "host64/nvngx_dlss.dll".
std::map<std::string, std::string> FeederRoad::placed(bool helper) const {
  const std::string addons = helper ? "host64/" : "";
  std::map<std::string, std::string> files{
      {"dxgi.dll", native.reshade64},
      {"dxgi.dll.velmora", native.reshade_version},
      {addons + "renodx-ruza5.addon64", native.addon},
      {addons + "renodx-ruza5.addon64.velmora", native.addon_tag},
      {addons + "nvngx_dlssnr.dll", native.model},
      {addons + "nvngx_dlssnr.dll.velmora", native.model_tag},
      {addons + "nvngx_dlss.dll", native.runtime},
      {addons + "nvngx_dlss.dll.velmora", native.runtime_tag},
      {"ruza5-feed.velmora", feeder_tag},
      {"reshade-shaders/Shaders/RUZA5_Feed.fx", feed_shader},
  };
  // Each header is expected under reshade-shaders/Shaders/ by its own name.
  for (const auto& [name, bytes] : headers) files["reshade-shaders/Shaders/" + name] = bytes;
  // LumeniteFX members are already keyed by their destination paths.
  for (const auto& [path, bytes] : lumenite) files[path] = bytes;
  // With the helper, host64 gets its own ReShade copy, helper exe and Feeder marker, and the root
  // gets the helper add-on in place of ruza5-feed.addon64; the root Feeder marker is expected
  // either way.
  if (helper) {
    files["ruza5-feed-helper.addon64"] = helper_addon;
    files["host64/ruza5-feed-host64.exe"] = host64_exe;
    files["host64/ruza5-feed.velmora"] = feeder_tag;
    files["host64/dxgi.dll"] = native.reshade64;
    files["host64/dxgi.dll.velmora"] = native.reshade_version;
  } else {
    files["ruza5-feed.addon64"] = addon64;
  }
  return files;
}

FeederRoad publish_feeder_road(FakeServices& net, FeederNotes notes) {
  // The native road is published first and stored in the road, because placed() reads its ReShade,
  // add-on, model and runtime bytes.
  FeederRoad road;
  road.native = publish_native_road(net);
  publish_headers(net, road);
  publish_feeder(net, road, notes);
  publish_lumenite(net, road);
  return road;
}

}  // namespace corvane::test
