#include "support/native_road.h"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/pe_writer.h"
#include "support/zip_fixture.h"

namespace corvane::test {
namespace {

// What the probe takes for ReShade: at least 1 MiB, carrying ReShade's name.
constexpr size_t kReshadeDllBytes = 1024 * 1024;

std::string reshade_build(PeWriter writer, std::string_view label) {
  // The label makes the 64-bit and 32-bit builds differ in content as well as in their PE format.
  std::string bytes = writer.section(".rsrc", fmt::format("ReShade {} stand-in", label)).bytes();
  // resize pads with zero bytes, or cuts, to exactly 1,048,576 bytes.
  bytes.resize(kReshadeDllBytes, '\0');
  return bytes;
}

}  // namespace

std::string zip_of(std::string member, std::string bytes) {
  return assemble_zip({RawMember(std::move(member), std::move(bytes))});
}

void add_zip_release(FakeServices& net, const std::string& repo, const std::string& tag, const std::string& asset,
                     std::string zip) {
  net.add_release(repo, FakeRelease(tag, {FakeAsset(asset, std::move(zip))}));
}

std::map<std::string, std::string> NativeRoad::placed(bool dx11) const {
  std::map<std::string, std::string> files{
      {"dxgi.dll", reshade64},         {"dxgi.dll.velmora", reshade_version},
      {"renodx-ruza5.addon64", addon}, {"renodx-ruza5.addon64.velmora", addon_tag},
      {"nvngx_dlssnr.dll", model},     {"nvngx_dlssnr.dll.velmora", model_tag},
  };
  // Only the bridge lacks a .velmora sidecar, and it appears only for a DX11 game.
  if (dx11) files.emplace("ruza5-bridge.addon64", bridge);
  return files;
}

NativeRoad publish_native_road(FakeServices& net) {
  NativeRoad road;
  road.reshade_version = "6.9.1";
  road.reshade64 = reshade_build(PeWriter::pe32_plus(), "64-bit");
  road.reshade32 = reshade_build(PeWriter::pe32(), "32-bit");
  road.addon_tag = "renodx-ruza5-4.70";
  road.addon = "DLSS 5 add-on 4.70 stand-in";
  road.newest_addon_tag = "renodx-ruza5-8.1";
  road.model_tag = "dlssnr-310.8.RQ-v2";
  road.model = "DLSS 5 model 310.8 RQ stand-in";
  road.runtime_tag = "v310.4.0";
  road.runtime = PeWriter::pe32_plus().section(".rdata", "DLSS runtime 310.4 stand-in").bytes();
  road.bridge = "DX11 bridge stand-in";

  // With version "6.9.1" the link is "/downloads/ReShade_Setup_6.9.1_Addon.exe", served both in
  // the page and as its own route.
  const std::string link = fmt::format("/downloads/ReShade_Setup_{}_Addon.exe", road.reshade_version);
  net.on(HostRole::ReshadeSite, "/",
         Reply::text(fmt::format(R"(<html><a href="{}">Download ReShade {} with full add-on support</a></html>)", link,
                                 road.reshade_version)));
  const std::vector<RawMember> dlls{RawMember("ReShade64.dll", road.reshade64),
                                    RawMember("ReShade32.dll", road.reshade32)};
  // exe_stub() is passed as the prefix, so the download is an executable with the zip appended
  // after it.
  net.on(HostRole::ReshadeSite, link, Reply::bytes(assemble_zip(dlls, {.prefix = exe_stub()})));

  // Newest first, as GitHub lists them. The reviewed builds carry the asset
  // names their checksum pins are configured for.
  const std::string builds = net.repository(Repo::AddonBuilds);
  const std::string addon_zip = zip_of("renodx-ruza5.addon64", road.addon);
  const std::string model_zip = zip_of("nvngx_dlssnr.dll", road.model);
  add_zip_release(net, builds, road.newest_addon_tag, "renodx-ruza5_8.1.zip",
                  zip_of("renodx-ruza5.addon64", "DLSS 5 add-on 8.1 stand-in"));
  add_zip_release(net, builds, road.model_tag, "nvngx_dlssnr_310.8.RQ-v2.zip", model_zip);
  add_zip_release(net, builds, "dlssnr-310.9", "nvngx_dlssnr_310.9.zip", zip_of("nvngx_dlssnr.dll", "model 310.9"));
  add_zip_release(net, builds, road.addon_tag, "renodx-ruza5_4.70.zip", addon_zip);
  // Each pin is the hex SHA-256 of the very archive served above. The 8.1 add-on and the 310.9
  // model get no pin.
  net.edit_endpoints([&](nlohmann::json& endpoints) {
    endpoints["checksum_pins"]["dlss5_addon"] = sha256_hex(addon_zip);
    endpoints["checksum_pins"]["dlss5_model"] = sha256_hex(model_zip);
  });

  // This release has no assets; the runtime is fetched from a raw path built from the tag, such as
  // "/NVIDIA/DLSS/v310.4.0/lib/Windows_x86_64/rel/nvngx_dlss.dll".
  net.add_release("NVIDIA/DLSS", FakeRelease(road.runtime_tag));
  net.on(HostRole::GithubRaw, fmt::format("/NVIDIA/DLSS/{}/lib/Windows_x86_64/rel/nvngx_dlss.dll", road.runtime_tag),
         Reply::bytes(road.runtime));

  net.add_release(net.repository(Repo::Dx11Bridge),
                  FakeRelease("v2.0", {FakeAsset("ruza5-bridge.addon64", road.bridge)}));
  return road;
}

}  // namespace corvane::test
