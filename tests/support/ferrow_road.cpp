/*
 * Publishes what the Ferrow and frame-generation extras fetch, on top of the native road, and
 * records the expected bytes in a FerrowRoad. The Ferrow add-on builds go out as three releases
 * whose order and tags test how the newest stable build is chosen. RTXMFG is served as a zipped 1
 * MiB build, the MFG unlock add-on as a bare asset, and NVIDIA's frame-generation DLL on the
 * raw-content host at the native runtime tag.
 */
#include "support/ferrow_road.h"

#include <fmt/format.h>

#include "support/pe_writer.h"

namespace corvane::test {
namespace {

// What is_rtxmfg_dll takes for an RTXMFG build at the least.
constexpr size_t kRtxmfgBytes = 1024 * 1024;

}  // namespace

std::string rtxmfg_build(const std::string& label) {
  std::string bytes = fmt::format("RTXMFG-Universal {} stand-in", label);
  // Pads with NUL bytes up to exactly 1 MiB (1048576 bytes), the size the marker records.
  bytes.resize(kRtxmfgBytes, '\0');
  return bytes;
}

std::string FerrowRoad::rtxmfg_marker(const std::string& dll_name) const {
  // Four lines: tag, DLL name, byte size and a fixed last line, for example
  // "v1.3.0\nRTXMFG.dll\n1048576\nwith-ruza5".
  return fmt::format("{}\n{}\n{}\nwith-ruza5", rtxmfg_tag, dll_name, rtxmfg.size());
}

FerrowRoad publish_ferrow_road(FakeServices& net) {
  FerrowRoad road;
  road.native = publish_native_road(net);
  road.ferrow_tag = "renodx-dlss-RQ-1.10";
  road.ferrow = "Ferrow DLSS add-on 1.10 stand-in";
  road.older_ferrow_tag = "renodx-dlss-RQ-1.2";
  road.rtxmfg_tag = "v1.3.0";
  road.rtxmfg = rtxmfg_build("1.3.0");
  road.mfg_unlock = "RTX 40 MFG unlock add-on stand-in";
  // Shares the native road's runtime tag, so the frame-generation DLL is fetched at the same SDK
  // tag as the runtime.
  road.frame_gen_tag = road.native.runtime_tag;
  road.frame_gen = PeWriter::pe32_plus().section(".rdata", "DLSS frame generation 310.4 stand-in").bytes();

  // Newest first, as GitHub lists them: the pre-release, then the build to
  // take, then an older one that sorts after it as text.
  const std::string builds = net.repository(Repo::AddonBuilds);
  // A pre-release listed first, so picking the first entry without skipping pre-releases would
  // take the beta.
  net.add_release(
      builds,
      FakeRelease("renodx-dlss-RQ-2.0-beta",
                  {FakeAsset("renodx-dlss-2.0-beta.zip", zip_of("renodx-dlss.addon64", "Ferrow 2.0 beta stand-in"))},
                  true));
  add_zip_release(net, builds, road.ferrow_tag, "renodx-dlss-1.10.zip", zip_of("renodx-dlss.addon64", road.ferrow));
  // "renodx-dlss-RQ-1.2" sorts after "renodx-dlss-RQ-1.10" as text, so choosing the build by
  // string comparison would take this older one.
  add_zip_release(net, builds, road.older_ferrow_tag, "renodx-dlss-1.2.zip",
                  zip_of("renodx-dlss.addon64", "Ferrow 1.2 stand-in"));

  add_zip_release(net, net.repository(Repo::RtxMfg), road.rtxmfg_tag, "RTXMFG-1.3.0.zip",
                  zip_of("RTXMFG/RTXMFG.dll", road.rtxmfg));

  // Not zipped: the add-on file itself is the release asset.
  net.add_release(net.repository(Repo::MfgAdaUnlock),
                  FakeRelease("v1.0", {FakeAsset("renodx-mfgunlock.addon64", road.mfg_unlock)}));
  net.on(HostRole::GithubRaw, fmt::format("/NVIDIA/DLSS/{}/lib/Windows_x86_64/rel/nvngx_dlssg.dll", road.frame_gen_tag),
         Reply::bytes(road.frame_gen));
  return road;
}

}  // namespace corvane::test
