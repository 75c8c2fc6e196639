// feeder_road.h — every component a ReShade-route install of a game without
// DLSS of its own fetches, published into a FakeServices with small stand-in
// bytes: the native road (ReShade, the DLSS 5 add-on, the model, NVIDIA's
// runtime) plus ReShade's shader headers, the RUZA5-Feeder release with the
// digest its notes print, and LumeniteFX's branch archive. Free of the test
// framework, like the native road.
#pragma once

#include <map>
#include <string>

#include "support/fake_services.h"
#include "support/native_road.h"

namespace corvane::test {

// A LumeniteFX TRAA shader as the branch archive ships it: every anchor the
// UI-protect patch looks for, with LF line ends.
std::string traa_shader_standin();

// What the release notes of the Feeder print.
enum class FeederNotes {
  Digest,       // the archive's SHA-256, in upper case, among other text
  OtherDigest,  // a 64-digit word that is not the archive's digest
  NoDigest,     // notes without any 64-digit word
};

struct FeederRoad {
  NativeRoad native;

  std::string feeder_tag;    // "v1.19.0"
  std::string feeder_zip;    // the release asset, members under a folder
  std::string addon64;       // ruza5-feed.addon64
  std::string helper_addon;  // ruza5-feed-helper.addon64
  std::string addon32;       // ruza5-feed.addon32
  std::string host64_exe;    // ruza5-feed-host64.exe
  std::string feed_shader;   // RUZA5_Feed.fx
  std::string other_digest;  // what FeederNotes::OtherDigest prints

  std::map<std::string, std::string> headers;  // ReShade.fxh, ReShadeUI.fxh, DrawText.fxh by name

  // LumeniteFX's archive members by the path the step places them at.
  std::map<std::string, std::string> lumenite;

  // Every file an install of a 64-bit game without DLSS places where none of
  // these names was, by path (markers included): ReShade, the headers, the
  // Feeder, LumeniteFX (lumenite_TRAA.fx as the archive holds it, before the
  // patch), the DLSS 5 add-on, the model and the runtime; with `helper`, the
  // helper add-on and the host64 folder's helper, ReShade and add-on files.
  // The configuration files are not among them.
  std::map<std::string, std::string> placed(bool helper) const;
};

// Publishes the native road and the Feeder's components on `net`, with the
// Feeder's checksum pin configured. Call once per FakeServices.
FeederRoad publish_feeder_road(FakeServices& net, FeederNotes notes = FeederNotes::Digest);

}  // namespace corvane::test
