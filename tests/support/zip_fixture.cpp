/*
 * Writes test archives through libzip, failing the current test rather than throwing when libzip
 * reports an error. write_zip adds each member from its bytes in memory, then sets its compression
 * and, if given, its Unix mode. write_zip_of_zeros instead feeds a callback source that makes
 * zeros as libzip reads them. Both open the archive with create_archive and end with
 * close_archive, which discards the archive if closing fails.
 */
#include "support/zip_fixture.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace corvane::test {
namespace {

// A zip source that yields `size` zero bytes. Without FREE among its
// commands libzip 1.7 leaks the source's bookkeeping.
struct Zeros {
  uint64_t size = 0;
  uint64_t position = 0;
};

zip_int64_t zeros_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* zeros = static_cast<Zeros*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN: zeros->position = 0; return 0;
    case ZIP_SOURCE_READ: {
      // Returns fewer bytes than asked for near the end, and 0 once position reaches size, which
      // marks end of data. For example, size 10, position 8 and length 4 give 2.
      const uint64_t n = std::min<uint64_t>(length, zeros->size - zeros->position);
      std::memset(data, 0, n);
      zeros->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_ERROR:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      stat->size = zeros->size;
      stat->mtime = 0;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SUPPORTS:
      // The bitmap lists the same commands the switch answers; any other command gets -1.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

zip_t* create_archive(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(archive, nullptr) << "zip_open failed with " << code;
  return archive;
}

void close_archive(zip_t* archive) {
  if (zip_close(archive) != 0) {
    ADD_FAILURE() << "zip_close: " << zip_strerror(archive);
    zip_discard(archive);
  }
}

}  // namespace

void write_zip(const fs::path& path, const std::vector<FixtureMember>& members) {
  zip_t* archive = create_archive(path);
  if (archive == nullptr) return;
  for (const FixtureMember& member : members) {
    // With freep 0, libzip does not free the buffer. It reads the buffer when zip_close runs, so
    // members must stay alive until close_archive returns.
    zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      ADD_FAILURE() << "zip_file_add " << member.name << ": " << zip_strerror(archive);
      // A source that zip_file_add rejected still belongs to the caller, so it is freed here.
      zip_source_free(source);
      continue;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (member.unix_mode) {
      // The Unix mode goes in the high 16 bits of the external attributes; for example, 0120777 is
      // stored as 0120777 << 16.
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *member.unix_mode << 16);
    }
  }
  close_archive(archive);
}

void write_zip_of_zeros(const fs::path& path, const std::string& name, uint64_t size) {
  zip_t* archive = create_archive(path);
  if (archive == nullptr) return;
  // zeros lives in this stack frame, and close_archive reads through the callback before the
  // function returns.
  Zeros zeros{size, 0};
  zip_source_t* source = zip_source_function(archive, zeros_callback, &zeros);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    ADD_FAILURE() << "zip_file_add: " << zip_strerror(archive);
    zip_source_free(source);
  } else {
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  close_archive(archive);
}

}  // namespace corvane::test
