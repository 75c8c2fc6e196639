/*
 * Reads ZIP archives through libzip. open finds where the archive starts inside the file, opens a
 * read-only libzip source at that offset and lists every member up front. find then searches that
 * list, and open_member hands out a ZipMemberReader that counts bytes against the member's
 * declared size. The archive handle is released with zip_discard, so nothing is written back.
 * Readers hold libzip file handles of the archive, so they must be destroyed before it.
 */
#include "net/zip_archive.h"

#include <zip.h>

#include <system_error>

#include <fmt/format.h>

#include "net/zip_locator.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/zip_file_source.h"

namespace corvane {
namespace {

// libzip's own wording for its error code.
std::string zip_code_text(int code) {
  // A throwaway zip_error_t turns a bare code into libzip's text; fini releases it once the text
  // has been copied into the std::string.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An error libzip reported while opening: a failed system call is the file's
// fault and keeps the OS wording; anything else means the bytes are not a
// usable archive.
ZipOpenError open_error(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return {ZipOpenFailure::File, platform::os_error(zip_error_code_system(error))};
  }
  return {ZipOpenFailure::NotZip, Error(zip_error_strerror(error))};
}

tl::unexpected<ZipOpenError> open_failure(ZipOpenFailure kind, Error error) {
  return tl::unexpected<ZipOpenError>(ZipOpenError{kind, std::move(error)});
}

tl::expected<std::vector<ZipMember>, ZipOpenError> list_members(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ZipMember> members;
  // zip_get_num_entries gives -1 on failure; the clamp then reserves nothing and the loop never
  // runs, which yields an empty list.
  members.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // ZIP_FL_ENC_RAW keeps the name as its stored bytes; a failed stat or attribute read turns the
    // whole open into a NotZip failure.
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
      return open_failure(ZipOpenFailure::NotZip, Error(zip_error_strerror(zip_get_error(archive))));
    }
    if ((stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return open_failure(ZipOpenFailure::NotZip, Error(zip_code_text(ZIP_ER_INCONS)));
    }
    members.push_back(ZipMember{index, stat.name, stat.size, attributes});
  }
  return members;
}

}  // namespace

void ZipMemberReader::Close::operator()(zip_file* file) const { zip_fclose(file); }

ZipMemberReader::~ZipMemberReader() = default;

Result<size_t> ZipMemberReader::read(std::span<char> buffer) {
  // libzip checks the CRC-32 and the size only when the data ends; counting
  // here also stops a member that inflates past its declared size early.
  const zip_int64_t n = zip_fread(file_.get(), buffer.data(), buffer.size());
  if (n < 0) return fail(zip_error_strerror(zip_file_get_error(file_.get())));
  const auto got = static_cast<uint64_t>(n);
  // Comparing against the remaining room cannot wrap, because delivered_ never passes
  // declared_size_. Example: with 100 declared and 90 delivered, a read of 20 exceeds the 10 left
  // and fails.
  if (got > declared_size_ - delivered_) {
    return fail("The member's data is longer than its declared size");
  }
  delivered_ += got;
  // A zero read before the declared size is reached means the member ended early: with 100
  // declared and 90 delivered, a read of 0 fails.
  if (got == 0 && delivered_ != declared_size_) {
    return fail("The member's data is shorter than its declared size");
  }
  return static_cast<size_t>(got);
}

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

tl::expected<ZipArchive, ZipOpenError> ZipArchive::open(const fs::path& path) {
  std::error_code ec;
  const uintmax_t file_size = fs::file_size(path, ec);
  if (ec) return open_failure(ZipOpenFailure::File, platform::os_error(ec.value()));

  // The reader captures `path` by reference and is used only within this call.
  const ByteRangeReader read = [&path](uint64_t offset, uint64_t length) {
    return platform::read_file_range(path, offset, length);
  };
  auto start = find_zip_archive_start(read, file_size);
  if (!start) return open_failure(ZipOpenFailure::File, std::move(start.error()));
  // A search that succeeded but found no start gives libzip's ZIP_ER_NOZIP wording as a NotZip
  // failure.
  if (!*start) return open_failure(ZipOpenFailure::NotZip, Error(zip_code_text(ZIP_ER_NOZIP)));

  zip_error_t error;
  zip_error_init(&error);
  // The source begins at the found start, so an archive appended to an executable is read from
  // where the archive itself begins.
  zip_source_t* source = platform::zip_file_source(path, **start, &error);
  if (source == nullptr) {
    auto failure = open_error(&error);
    zip_error_fini(&error);
    return tl::unexpected(std::move(failure));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // zip_open_from_source takes no ownership of the source when it fails, so the source is freed
    // here.
    zip_source_free(source);
    auto failure = open_error(&error);
    zip_error_fini(&error);
    return tl::unexpected(std::move(failure));
  }
  zip_error_fini(&error);

  // The archive is owned before the members are listed, so a listing failure still discards it.
  std::unique_ptr<zip, Discard> owned(archive);
  auto members = list_members(archive);
  if (!members) return tl::unexpected(std::move(members.error()));
  return ZipArchive(owned.release(), std::move(*members));
}

Result<const ZipMember*> ZipArchive::find(std::string_view name) const {
  // libzip's name index holds names converted from CP437 when the UTF-8 flag
  // is unset, so stored bytes are compared here instead.
  for (const ZipMember& member : members_) {
    if (member.name == name) return &member;
  }
  return fail(zip_code_text(ZIP_ER_NOENT));
}

Result<ZipMemberReader> ZipArchive::open_member(const ZipMember& member) const {
  zip_file_t* file = zip_fopen_index(archive_.get(), member.index, 0);
  if (file == nullptr) {
    Error error(zip_error_strerror(zip_get_error(archive_.get())));
    // The archive's error is cleared after its text is copied, so that it does not linger into
    // later calls.
    zip_error_clear(archive_.get());
    return fail(std::move(error));
  }
  return ZipMemberReader(file, member.size);
}

}  // namespace corvane
