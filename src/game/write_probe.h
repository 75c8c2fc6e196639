// write_probe.h — whether the engine may modify a folder: a probe file is
// created in it and removed again. Also the folder predicates that target
// resolution takes.
#pragma once

#include <filesystem>
#include <functional>

namespace corvane {

// A test on a folder, as target resolution takes it.
using FolderPredicate = std::function<bool(const std::filesystem::path& folder)>;

// True when a new file can be created in the folder; the file (".tmp" and six
// random letters or digits) is removed at once. False on any failure.
bool folder_is_writable(const std::filesystem::path& folder);

// Accepts every folder.
bool accept_any_folder(const std::filesystem::path& folder);

}  // namespace corvane
