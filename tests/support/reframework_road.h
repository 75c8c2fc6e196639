// reframework_road.h — the components that lead a plan on either route,
// published into a FakeServices with small stand-in bytes: REFramework's
// nightly build (the latest release of REFramework-nightly) and dgVoodoo2's
// fixed release, an archive laid out like the real one. Free of the test
// framework, like native_road, whose helpers it builds on.
//
//   FakeServices net;
//   const ReframeworkRoad road = publish_reframework_road(net);
//   ... install an RE Engine game, then compare its folder with road.placed().
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/zip_fixture.h"

namespace corvane::test {

struct ReframeworkRoad {
  std::string dll;  // the nightly build's dinput8.dll: names REFramework, so the probe knows it
  std::string zip;  // REFramework.zip as served

  // What the step places in a folder without REFramework: the DLL and its
  // empty marker.
  std::map<std::string, std::string> placed() const;
};

// Publishes REFramework.zip as the latest release of REFramework-nightly.
ReframeworkRoad publish_reframework_road(FakeServices& net);

struct DgvoodooRelease {
  // The two builds of d3d9.dll (both name dgVoodoo, as the real ones do).
  std::string d3d9_x64;
  std::string d3d9_x86;
  std::vector<RawMember> members;  // the archive's members in stored order
  std::string zip;                 // dgVoodoo2_87_5.zip as served
};

// The release's archive: the Glide and DirectX wrappers of both bitnesses,
// the control panel and a sample configuration, as dgVoodoo2 ships them.
DgvoodooRelease dgvoodoo_release();

// Publishes `release` as the v2.87.5 release of dgVoodoo2.
void publish_dgvoodoo_release(FakeServices& net, const DgvoodooRelease& release);

}  // namespace corvane::test
