// zip_file_source.h — the libzip data source over a file from a byte offset to
// its end; the OS decides how a path reaches libzip (narrow or wide names).
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>

namespace corvane::platform {

// nullptr with `error` set when libzip cannot make the source.
zip_source_t* zip_file_source(const std::filesystem::path& path, uint64_t start, zip_error_t* error);

}  // namespace corvane::platform
