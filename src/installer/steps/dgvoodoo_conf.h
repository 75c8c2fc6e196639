// dgvoodoo_conf.h — dgVoodoo.conf as the engine needs it: Direct3D 11 output
// at feature level 11.0 (what ReShade's dxgi.dll hooks), at least 4096 MB of
// reported video memory and no watermark. A new file comes from a fixed
// template; an existing one is merged line by line, keeping the user's other
// lines, after a one-time backup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kDgVoodooConf = "dgVoodoo.conf";
inline constexpr std::string_view kDgVoodooConfBackup = "dgVoodoo.conf.bak";
inline constexpr std::string_view kDgVoodooTag = "v2.87.5";
inline constexpr uint32_t kDgVoodooMinVram = 4096;
// A dgVoodoo configuration is a few KiB; a larger file is refused, never merged.
inline constexpr uint64_t kDgVoodooConfMaxBytes = 512 * 1024;

// The file written where there is none; `release_page` is the address of the
// dgVoodoo2 release it goes with, quoted in the second comment line.
std::string dgvoodoo_conf_template(std::string_view release_page);

// An existing configuration with the engine's three values set: OutputAPI in
// [General], VRAM (raised to 4096 when lower or unreadable) and
// dgVoodooWatermark in [DirectX], missing keys added at the end of their
// section and missing sections at the end of the text. Every other line is
// kept, with "\n" line ends and trailing white space dropped. Merging the
// result again gives it back unchanged.
std::string merge_dgvoodoo_conf(std::string_view text);

// Fails with "dgVoodoo.conf health check failed: …" when `text` lacks the
// Direct3D 11 output or a VRAM figure of at least 4096 under [DirectX].
Result<void> check_dgvoodoo_conf(std::string_view text);

// Writes `folder`/dgVoodoo.conf: the template (with the release page the
// active endpoints give) when there is none, else the merge of the existing
// one, whose text is first kept as dgVoodoo.conf.bak unless that file exists.
// A byte-order mark in front of the existing text is not merged but kept in
// front. A configuration that is larger than kDgVoodooConfMaxBytes or not
// valid UTF-8 (failing as read_config_text says), or fails the health check,
// is never rewritten.
Result<void> write_dgvoodoo_conf(const std::filesystem::path& folder);

}  // namespace corvane
