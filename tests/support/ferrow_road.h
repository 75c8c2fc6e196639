// ferrow_road.h — the native-DLSS road (native_road.h) and, on the same fake
// services, what the other neural add-on and the frame-generation extras
// fetch: the Ferrow DLSS add-on builds (with an older stable build and a
// pre-release beside the one to take), Universal RTXMFG, the RTX 40 MFG
// unlock add-on and NVIDIA's frame-generation runtime.
//
//   FakeServices net;
//   const FerrowRoad road = publish_ferrow_road(net);
#pragma once

#include <string>

#include "support/fake_services.h"
#include "support/native_road.h"

namespace corvane::test {

struct FerrowRoad {
  NativeRoad native;

  // renodx-dlss.addon64 of the newest stable Ferrow build; an older stable
  // build and a newer pre-release are published too.
  std::string ferrow_tag;
  std::string ferrow;
  std::string older_ferrow_tag;

  // The latest MFG-Unlocker release and the DLL in its archive: an RTXMFG
  // build as the probe recognises one (1 MiB carrying "RTXMFG-Universal").
  std::string rtxmfg_tag;
  std::string rtxmfg;

  std::string mfg_unlock;  // renodx-mfgunlock.addon64, the latest release of its repository
  // nvngx_dlssg.dll on NVIDIA's SDK repository, at the native road's runtime tag.
  std::string frame_gen_tag;
  std::string frame_gen;

  // The four-line marker Universal RTXMFG beside DLSS 5 leaves for this
  // build under `dll_name`.
  std::string rtxmfg_marker(const std::string& dll_name) const;
};

// An RTXMFG build of `label`: 1 MiB that carries "RTXMFG-Universal".
std::string rtxmfg_build(const std::string& label);

// Publishes the native road and the rest of this road on `net`. Call once
// per FakeServices.
FerrowRoad publish_ferrow_road(FakeServices& net);

}  // namespace corvane::test
