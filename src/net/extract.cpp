/*
 * Extracts single members of an opened ZipArchive to files the caller names. extract_zip_member
 * checks the name, the declared size and the link bits, and creates the parent folders. It then
 * streams the member into a fresh temporary sibling, which write_through renames over the
 * destination, so a partial write never replaces the file. extract_named_member finds a member by
 * its file name and hands it to extract_zip_member. member_matches_file and MemberNameCursor are
 * lookups over the same member table.
 */
#include "net/extract.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "util/ascii_case.h"
#include "util/member_name.h"

namespace corvane {
namespace {

// The Unix st_mode file-type bits and the symbolic-link type, read from the high half of the
// external attributes.
constexpr uint32_t kUnixFileTypeMask = 0xF000;
constexpr uint32_t kUnixSymlinkType = 0xA000;

// Streams the member into the new file `temp`, flushes and closes it, then
// renames it over `destination`. The caller removes `temp` on failure.
Result<void> write_through(ZipMemberReader& reader, const fs::path& temp, const fs::path& destination) {
  auto file = platform::OutputFile::create_new(temp);
  if (!file) return fail(std::move(file.error()));
  std::array<char, kExtractBufferSize> buffer;
  for (;;) {
    auto got = reader.read(buffer);
    if (!got) return fail(std::move(got.error()));
    // A read of 0 bytes marks the end of the member.
    if (*got == 0) break;
    if (auto written = file->write(std::string_view(buffer.data(), *got)); !written) return written;
  }
  // The data is flushed and the file closed before the rename, so the destination only ever names
  // a file whose writing has finished.
  if (auto flushed = file->flush_to_disk(); !flushed) return flushed;
  if (auto closed = file->close(); !closed) return closed;
  return platform::rename_over(temp, destination);
}

}  // namespace

std::string_view member_file_name(std::string_view name) {
  // "bin/tool.exe" gives "tool.exe"; "bin/" gives an empty name.
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_link_member(const ZipMember& member) {
  // Archives made without Unix attributes hold 0 here, which counts as not a link.
  const uint32_t unix_mode = member.external_attributes >> 16;
  return unix_mode != 0 && (unix_mode & kUnixFileTypeMask) == kUnixSymlinkType;
}

fs::path extraction_temp_path(const fs::path& destination) {
  const fs::path name = destination.filename();
  // "out/tool.exe" becomes "out/tool.exe.corvane-part".
  fs::path temp_name = name.empty() ? fs::path("file") : name;
  temp_name += std::string(kExtractTempSuffix);
  return destination.parent_path() / temp_name;
}

Result<void> extract_zip_member(const ZipArchive& archive, std::string_view member, const fs::path& destination) {
  // The name is checked before anything touches the file system, so a refused name creates no
  // folders.
  if (!util::is_safe_member_name(member)) return fail(fmt::format("Unsafe archive member: {}", member));

  if (auto made = platform::create_parent_folders(destination); !made) return made;

  auto found = archive.find(member);
  if (!found) return fail(Error::wrap(fmt::format("zip member missing: {}", member), std::move(found.error())));
  const ZipMember& entry = **found;
  // These are the archive's declared values, checked before any byte is read.
  if (entry.size > kMaxMemberSize || is_link_member(entry)) {
    return fail(fmt::format("Unsupported archive member size or link: {}", member));
  }

  auto reader = archive.open_member(entry);
  if (!reader) return fail(std::move(reader.error()));

  // An old temporary is removed, not opened: whatever sits at that name, a
  // link included, is never written through.
  const fs::path temp = extraction_temp_path(destination);
  if (auto removed = platform::remove_entry(temp); !removed) return removed;
  auto written = write_through(*reader, temp, destination);
  // The cleanup's own result is dropped so that the write error is what the caller sees.
  if (!written) (void)platform::remove_entry(temp);
  return written;
}

Result<void> extract_named_member(const fs::path& archive_file, std::string_view file_name,
                                  const fs::path& destination) {
  auto archive = ZipArchive::open(archive_file);
  if (!archive) {
    ZipOpenError failure = std::move(archive.error());
    // A File failure means the archive file itself could not be read and keeps its own error;
    // every other kind is reported as not a valid zip.
    if (failure.kind == ZipOpenFailure::File) return fail(std::move(failure.error));
    return fail(Error::wrap(fmt::format("{} is not a valid zip", archive_file.string()), std::move(failure.error)));
  }
  for (const ZipMember& member : archive->members()) {
    const std::string_view candidate = member_file_name(member.name);
    // A folder member ("bin/") has no file name and never matches.
    if (!candidate.empty() && util::equals_ignoring_ascii_case(candidate, file_name)) {
      // The full stored name is passed on, so the safety check covers the member's folders as
      // well.
      return extract_zip_member(*archive, member.name, destination);
    }
  }
  return fail(fmt::format("{} does not contain {}", archive_file.string(), file_name));
}

bool member_matches_file(const ZipArchive& archive, std::string_view member, const fs::path& file) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable file give false instead of throwing.
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  auto found = archive.find(member);
  return found && (*found)->size == size;
}

std::optional<std::string> next_member_name(MemberNameCursor& cursor) {
  if (cursor.archive == nullptr || cursor.next >= cursor.archive->members().size()) return std::nullopt;
  // Moves the cursor past the name it returns; a null archive or an exhausted cursor gives nullopt
  // and leaves the cursor where it is.
  return cursor.archive->members()[cursor.next++].name;
}

}  // namespace corvane
