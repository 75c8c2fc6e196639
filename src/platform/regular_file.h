// regular_file.h — opening a file by a name that may be a link, for reading
// only when what it names is a regular file: a pipe, socket or device is never
// opened (a reader would wait on a pipe without a writer for ever).
#pragma once

#include <filesystem>

#include "platform/file_reader.h"
#include "util/error.h"

namespace corvane::platform {

// Links are followed; the file they lead to must be regular (see
// FileReader::open_regular for the errors).
Result<FileReader> open_regular_target(const std::filesystem::path& path);

}  // namespace corvane::platform
