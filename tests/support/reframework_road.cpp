/*
 * Builds two release archives in memory and publishes them into a FakeServices as zip assets of
 * fixed release tags. publish_reframework_road makes the nightly archive and publishes it in one
 * call, keeping the DLL and zip bytes so a test can compare an installed folder with exactly what
 * was served. The dgVoodoo2 release is split in two: dgvoodoo_release builds the archive and
 * publish_dgvoodoo_release serves it. A test therefore builds first, may inspect or change the
 * members, then publishes.
 */
#include "support/reframework_road.h"

#include <utility>

#include "support/native_road.h"
#include "support/pe_writer.h"

namespace corvane::test {

// The DLL's value is the same string stored in the archive, so a folder comparison checks it byte
// for byte; the marker file must exist and be empty.
std::map<std::string, std::string> ReframeworkRoad::placed() const {
  return {{"dinput8.dll", dll}, {".velmora-reframework", ""}};
}

ReframeworkRoad publish_reframework_road(FakeServices& net) {
  ReframeworkRoad road;
  // A 64-bit PE image whose .rdata section holds the quoted text, so any reader of the DLL finds
  // that name there.
  road.dll = PeWriter::pe32_plus().section(".rdata", "REFramework nightly stand-in").bytes();
  road.zip = assemble_zip({RawMember("dinput8.dll", road.dll), RawMember("LICENSE", "REFramework licence stand-in"),
                           RawMember("reframework/plugins/README.txt", "plugins go here")});
  add_zip_release(net, net.repository(Repo::ReFramework), "nightly-01042", "REFramework.zip", road.zip);
  return road;
}

DgvoodooRelease dgvoodoo_release() {
  DgvoodooRelease release;
  release.d3d9_x64 = PeWriter::pe32_plus().section(".rdata", "dgVoodoo D3D9 2.87.5 x64 stand-in").bytes();
  release.d3d9_x86 = PeWriter::pe32().section(".rdata", "dgVoodoo D3D9 2.87.5 x86 stand-in").bytes();
  // The writer is taken by value, so each call starts from a fresh header. Because every member's
  // text differs, no two wrapper DLLs have equal bytes.
  auto wrapper = [](PeWriter writer, const char* name) { return writer.section(".rdata", name).bytes(); };
  release.members = {
      RawMember("3Dfx/x86/Glide.dll", wrapper(PeWriter::pe32(), "dgVoodoo Glide x86")),
      RawMember("3Dfx/x86/Glide2x.dll", wrapper(PeWriter::pe32(), "dgVoodoo Glide2x x86")),
      RawMember("MS/x64/D3D8.dll", wrapper(PeWriter::pe32_plus(), "dgVoodoo D3D8 x64")),
      RawMember("MS/x64/D3D9.dll", release.d3d9_x64),
      RawMember("MS/x64/DDraw.dll", wrapper(PeWriter::pe32_plus(), "dgVoodoo DDraw x64")),
      RawMember("MS/x86/D3D8.dll", wrapper(PeWriter::pe32(), "dgVoodoo D3D8 x86")),
      RawMember("MS/x86/D3D9.dll", release.d3d9_x86),
      RawMember("MS/x86/DDraw.dll", wrapper(PeWriter::pe32(), "dgVoodoo DDraw x86")),
      RawMember("dgVoodoo.conf", "[General]\nOutputAPI = bestavailable\n"),
      RawMember("dgVoodooCpl.exe", wrapper(PeWriter::pe32(), "dgVoodoo control panel")),
  };
  // The members are zipped in the listed order, which `members` records as the stored order.
  release.zip = assemble_zip(release.members);
  return release;
}

// Publishes only `release.zip`; changing `members` after dgvoodoo_release has no effect unless the
// zip is rebuilt.
void publish_dgvoodoo_release(FakeServices& net, const DgvoodooRelease& release) {
  add_zip_release(net, net.repository(Repo::DgVoodoo), "v2.87.5", "dgVoodoo2_87_5.zip", release.zip);
}

}  // namespace corvane::test
