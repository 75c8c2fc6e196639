// extract.h — single ZIP members written to destinations the caller chooses:
// unsafe names and link members refused, declared sizes capped, the
// destination replaced only by a complete temporary sibling. Also the lookups
// around it: a member by file name, the member names, a size comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/zip_archive.h"
#include "util/error.h"

namespace corvane {

namespace fs = std::filesystem;

// Largest declared uncompressed size a member may have (512 MiB).
inline constexpr uint64_t kMaxMemberSize = 536'870'912;
inline constexpr size_t kExtractBufferSize = 8192;
inline constexpr std::string_view kExtractTempSuffix = ".corvane-part";

// The text after the last "/" of a member name (a backslash is no separator).
std::string_view member_file_name(std::string_view name);

// True when the upper 16 bits of the external attributes hold a Unix mode of
// file type symbolic link.
bool is_link_member(const ZipMember& member);

// The sibling "<file name>.corvane-part" ("file.corvane-part" without a name).
fs::path extraction_temp_path(const fs::path& destination);

// Writes `member` (its stored name exactly) to `destination`, creating missing
// folders. Errors: "Unsafe archive member: {}", "zip member missing: {}" over
// the reader's error, "Unsupported archive member size or link: {}", the file
// system's or the ZIP reader's error. A failure leaves no temporary file and
// the destination as it was.
Result<void> extract_zip_member(const ZipArchive& archive, std::string_view member, const fs::path& destination);

// Opens `archive_file` and extracts the first member whose file name equals
// `file_name` ignoring ASCII case. Errors: the file system's error, "{} is not
// a valid zip" over the reader's error, "{} does not contain {}", and those of
// extract_zip_member.
Result<void> extract_named_member(const fs::path& archive_file, std::string_view file_name,
                                  const fs::path& destination);

// True when `file` exists (links followed) and its size equals the declared
// size of the member named exactly `member`; every failure gives false.
bool member_matches_file(const ZipArchive& archive, std::string_view member, const fs::path& file);

// Walks the member names of an opened archive in central-directory order.
struct MemberNameCursor {
  const ZipArchive* archive = nullptr;
  size_t next = 0;
};

// The next member name, or nothing after the last.
std::optional<std::string> next_member_name(MemberNameCursor& cursor);

}  // namespace corvane
