// reshade_release.h — which ReShade add-on build to install: the newest one
// linked from the ReShade site's home page, else the newest complete
// installer in the download cache, else a built-in default; and where its
// installer lies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace corvane {

inline constexpr std::string_view kDefaultReshadeVersion = "6.8.0";

struct ReshadeRelease {
  std::string version;  // "6.8.0"
  std::string url;      // that version's add-on installer
  bool online = false;  // read from the ReShade site, not from the cache or the default

  bool operator==(const ReshadeRelease&) const = default;
};

// Never fails: an unreachable site or a page without a link falls back to the
// cache, then to kDefaultReshadeVersion.
ReshadeRelease latest_reshade_release(const HttpClient& client);

// "https://{ReShade site}/downloads/ReShade_Setup_{version}_Addon.exe".
std::string reshade_installer_url(std::string_view version);

// The ReShade site's host name, as the active configuration gives it.
std::string reshade_site_host();

// "ReShade_Setup_{version}_Addon.exe".
std::string reshade_installer_name(std::string_view version);

// The version split at "."; a piece that is not a decimal number reads 0.
std::vector<uint32_t> parse_version_parts(std::string_view version);

}  // namespace corvane
