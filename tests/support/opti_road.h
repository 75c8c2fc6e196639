// opti_road.h — every component an OptiScaler-route install fetches,
// published into a FakeServices with small stand-in bytes: the release
// "v0.2.0-dlssnr" of each of the four OptiScaler repositories (the standard
// DLSS-NR build under its reviewed name and pin, the two PreSR forks, the
// Ampere one with an "-mfg" package too, and the AMD NR build with its
// runtime in a package of its own), plus the native road for the DLSS model.
//
//   FakeServices net;
//   const OptiRoad road = publish_opti_road(net);
//   ... install with VELMORA_ENDPOINTS = net.endpoints_file(), then compare
//   the game folder with road.placed(OptiBuild::DlssNr).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/native_road.h"

namespace corvane::test {

enum class OptiBuild {
  DlssNr,          // the standard repository
  AmperePresr,     // the Ampere MFG fork, the package whose name ends in a digit
  AmperePresrMfg,  // the same fork's "-mfg" package
  Presr,           // the other PreSR fork
  AmdNr,           // the AMD NR build; its runtime comes from a separate package
};

struct OptiRoad {
  NativeRoad native;  // the model release the DLSS-NR builds take beside them
  std::string tag;    // the release every repository publishes

  // What every package carries as OptiScaler.ini before the engine edits it.
  std::string package_ini;
  std::string xess;                 // libxess.dll
  std::string third_party_licence;  // Licenses/ThirdParty.md
  std::string runtime_dll;          // TovikNrRuntime.dll, AMD NR only
  std::string runtime_pak;          // TovikNrRuntime.pak, AMD NR only
  // The DLSS-NR and AMD NR packages as served.
  std::string dlssnr_package;
  std::string amdnr_package;

  // The build's OptiScaler.dll, placed as dxgi.dll.
  std::string dxgi(OptiBuild build) const;
  // "owner/name" of the repository the build comes from.
  std::string repository(const FakeServices& net, OptiBuild build) const;
  // The manifest's entries after a fresh install, in order.
  std::vector<std::string> entries(OptiBuild build) const;
  // The files a fresh install places besides OptiScaler.ini and the
  // manifest, by generic relative path.
  std::map<std::string, std::string> placed(OptiBuild build) const;
};

// Publishes the road (the native road included) on `net` and configures the
// reviewed build's checksum pin. Call once per FakeServices. A padding makes
// the DLSS-NR and AMD NR packages that much larger (in a README the install
// leaves out), for a download that takes a while.
OptiRoad publish_opti_road(FakeServices& net, size_t readme_padding = 0);

}  // namespace corvane::test
