/*
 * Publishes OptiScaler releases on top of the native road. repo_of maps each OptiBuild to a Repo,
 * and the Ampere PreSR build and its "-mfg" package share one repository. package() lays out a zip
 * from the road's fields, so those fields must be set before any package is built. dxgi, entries
 * and placed predict what a fresh install of each build leaves in the game folder.
 */
#include "support/opti_road.h"

#include <utility>

#include <fmt/format.h>

#include "support/zip_fixture.h"

namespace corvane::test {
namespace {

Repo repo_of(OptiBuild build) {
  switch (build) {
    case OptiBuild::DlssNr: return Repo::OptiDlssNr;
    case OptiBuild::AmperePresr:
    case OptiBuild::AmperePresrMfg: return Repo::OptiAmperePresr;
    case OptiBuild::Presr: return Repo::OptiPresr;
    case OptiBuild::AmdNr: return Repo::OptiAmdNr;
  }
  // Reached only by a value outside the enumerators.
  return Repo::OptiDlssNr;
}

// A package as the OptiScaler releases lay theirs out: the DLL, its
// configuration and companions, with documentation and scripts the install
// leaves out.
std::string package(const OptiRoad& road, OptiBuild build, size_t readme_padding = 0) {
  // The package holds a folder entry "Licenses/" with empty content and an empty marker member
  // alongside the real files. Padding only lengthens README.md, so 1000 gives a README of 1007
  // bytes while every placed file stays the same.
  return assemble_zip({
      RawMember("OptiScaler.dll", road.dxgi(build)),
      RawMember("OptiScaler.ini", road.package_ini),
      RawMember("README.md", "read me" + std::string(readme_padding, ' ')),
      RawMember("libxess.dll", road.xess),
      RawMember("Licenses/", ""),
      RawMember("Licenses/ThirdParty.md", road.third_party_licence),
      RawMember("setup_windows.bat", "@echo off"),
      RawMember("!! EXTRACT ALL FILES TO GAME FOLDER !!", ""),
  });
}

}  // namespace

std::string OptiRoad::dxgi(OptiBuild build) const {
  switch (build) {
    case OptiBuild::DlssNr: return "OptiScaler DLSS-NR 0.2.0 stand-in";
    case OptiBuild::AmperePresr: return "OptiScaler PreSR (Ampere MFG fork) stand-in";
    case OptiBuild::AmperePresrMfg: return "OptiScaler PreSR (Ampere MFG fork) -mfg stand-in";
    case OptiBuild::Presr: return "OptiScaler PreSR fork stand-in";
    case OptiBuild::AmdNr: return "OptiScaler AMD NR stand-in";
  }
  return {};
}

std::string OptiRoad::repository(const FakeServices& net, OptiBuild build) const {
  return net.repository(repo_of(build));
}

std::vector<std::string> OptiRoad::entries(OptiBuild build) const {
  std::vector<std::string> names{"dxgi.dll", "OptiScaler.ini", "libxess.dll", "Licenses/ThirdParty.md"};
  // AMD NR appends its two runtime files after the four common entries, giving six.
  if (build == OptiBuild::AmdNr) names.insert(names.end(), {"TovikNrRuntime.dll", "TovikNrRuntime.pak"});
  return names;
}

std::map<std::string, std::string> OptiRoad::placed(OptiBuild build) const {
  std::map<std::string, std::string> files{
      {"dxgi.dll", dxgi(build)}, {"libxess.dll", xess}, {"Licenses/ThirdParty.md", third_party_licence}};
  if (build == OptiBuild::AmdNr) {
    files.emplace("TovikNrRuntime.dll", runtime_dll);
    files.emplace("TovikNrRuntime.pak", runtime_pak);
  }
  return files;
}

OptiRoad publish_opti_road(FakeServices& net, size_t readme_padding) {
  OptiRoad road;
  // The native road comes first on the same net. The edit below adds the OptiScaler pin beside the
  // native pins rather than replacing them.
  road.native = publish_native_road(net);
  road.tag = "v0.2.0-dlssnr";
  road.package_ini =
      "; OptiScaler defaults\n"
      "[DlssNr]\n"
      "Enabled=false\n"
      "WorkingScale=auto\n"
      "\n"
      "[ProcessFilter]\n"
      "TargetProcessName=auto\n";
  road.xess = "XeSS runtime stand-in";
  road.third_party_licence = "third-party licences";
  road.runtime_dll = "AMD NR runtime stand-in";
  road.runtime_pak = "AMD NR runtime data stand-in";

  // Built once so the stored package, the served asset and the pin all match, padding included.
  const std::string standard = package(road, OptiBuild::DlssNr, readme_padding);
  road.dlssnr_package = standard;
  net.add_release(road.repository(net, OptiBuild::DlssNr),
                  FakeRelease(road.tag, {FakeAsset("OptiScaler-DLSSNR-v0.2.0.zip", standard)}));
  net.edit_endpoints(
      [&](nlohmann::json& endpoints) { endpoints["checksum_pins"]["optiscaler_dlssnr"] = sha256_hex(standard); });

  // The "-mfg" package first, so that a lookup that ignored its pattern would take it.
  net.add_release(
      road.repository(net, OptiBuild::AmperePresr),
      FakeRelease(road.tag, {FakeAsset("OptiScaler-PreSR-v0.2.0-mfg.zip", package(road, OptiBuild::AmperePresrMfg)),
                             FakeAsset("OptiScaler-PreSR-v0.2.0.zip", package(road, OptiBuild::AmperePresr))}));
  // The PreSR packages take no padding and no pin.
  net.add_release(road.repository(net, OptiBuild::Presr),
                  FakeRelease(road.tag, {FakeAsset("OptiScaler-PreSR-v0.2.1.zip", package(road, OptiBuild::Presr))}));

  // The padded AMD NR package is kept but not pinned.
  road.amdnr_package = package(road, OptiBuild::AmdNr, readme_padding);
  // The AMD NR package carries no runtime; the release holds it beside.
  const std::string runtime = assemble_zip(
      {RawMember("TovikNrRuntime.dll", road.runtime_dll), RawMember("TovikNrRuntime.pak", road.runtime_pak)});
  // The runtime archive is listed before the package itself.
  net.add_release(road.repository(net, OptiBuild::AmdNr),
                  FakeRelease(road.tag, {FakeAsset("AMDNR-tovik-1.0R2.zip", runtime),
                                         FakeAsset("AMDNR-v1.0R2.zip", road.amdnr_package)}));
  return road;
}

}  // namespace corvane::test
