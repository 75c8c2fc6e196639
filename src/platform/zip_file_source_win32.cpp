/*
 * Win32 libzip source over the path's wide-character name, from `start` to the file's end (length
 * -1).
 */
#include "platform/zip_file_source.h"

namespace corvane::platform {

zip_source_t* zip_file_source(const std::filesystem::path& path, uint64_t start, zip_error_t* error) {
  return zip_source_win32w_create(path.c_str(), start, -1, error);
}

}  // namespace corvane::platform
