// native_road.h — every component a ReShade-route install of a game with its
// own DLSS fetches, published into a FakeServices with small stand-in bytes:
// the ReShade site and its add-on installer, the DLSS 5 add-on builds, the
// model, NVIDIA's runtime and the DX11 bridge. Free of the test framework, so
// a stand-in server program can publish the same road.
//
//   FakeServices net;
//   const NativeRoad road = publish_native_road(net);
//   ... run an install with VELMORA_ENDPOINTS = net.endpoints_file() (read it
//   after publishing: the checksum pins change the file), then compare the
//   game folder with road.placed(...).
#pragma once

#include <map>
#include <string>

#include "support/fake_services.h"

namespace corvane::test {

struct NativeRoad {
  // The ReShade site links this version's add-on installer, an executable
  // stub carrying ReShade64.dll and ReShade32.dll in an appended archive.
  std::string reshade_version;
  std::string reshade64;  // the game's dxgi.dll after the install of a 64-bit game
  std::string reshade32;

  // The add-on build an "auto" install takes: the one the route pins. A newer
  // build is published too, with other bytes, so taking it would show.
  std::string addon_tag;
  std::string addon;  // renodx-ruza5.addon64
  std::string newest_addon_tag;

  std::string model_tag;  // nvngx_dlssnr.dll, the build the model lookup prefers
  std::string model;

  // NVIDIA's runtime nvngx_dlss.dll on its SDK repository. A game with DLSS of
  // its own keeps its runtime, so the road only looks this one up.
  std::string runtime_tag;
  std::string runtime;

  std::string bridge;  // ruza5-bridge.addon64, the latest release of its repository

  // What an install of a 64-bit game that ships DLSS places in a folder that
  // held none of these names, by name (marker sidecars included); the DX11
  // bridge, which carries no marker, only for a DirectX 11 game. ReShade.ini,
  // which the install writes too, is not among them.
  std::map<std::string, std::string> placed(bool dx11) const;
};

// A ZIP archive holding one member.
std::string zip_of(std::string member, std::string bytes);
// A release of `repo` whose one asset `asset` is the archive `zip`.
void add_zip_release(FakeServices& net, const std::string& repo, const std::string& tag, const std::string& asset,
                     std::string zip);

// Publishes the road on `net` and configures the checksum pins of the builds
// it serves under their reviewed names. Call once per FakeServices.
NativeRoad publish_native_road(FakeServices& net);

}  // namespace corvane::test
