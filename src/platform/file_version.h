// file_version.h — text values of a PE file's version resource
// (\StringFileInfo\<block>\<name>), found by parsing the resource section
// ourselves: the same on every platform, bounded and safe on damaged files.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The string tables tried for "FileVersion", in this order.
inline constexpr std::array<std::string_view, 3> kFileVersionBlocks = {"040904B0", "000004B0", "040904E4"};

// The units of \StringFileInfo\<block>\<name> in a PE image held in memory,
// as many as the resource's value length says (so a terminator it counts is
// included), never past the value's own block. Table, block and value names
// compare ignoring ASCII case. Nullopt when the image has no version resource
// (RT_VERSION, name 1), no such value, or is damaged where it was read.
std::optional<std::u16string> version_string_units(std::string_view image, std::string_view block,
                                                   std::string_view name);

// The FileVersion text: for each of kFileVersionBlocks in order, the value's
// units decoded (unpaired surrogates as U+FFFD), trailing NULs removed and
// white space trimmed; the first non-empty text wins, else nullopt.
std::optional<std::string> file_version_from_image(std::string_view image);

// The same for a file, reading only the ranges it needs; nullopt when the
// file cannot be read.
std::optional<std::string> read_file_version(const std::filesystem::path& path);

}  // namespace corvane::platform
