// logged_path.h — a path a Windows program wrote into a log, named as this
// system names the same file, so that the engine can compare it with its own
// paths. On Windows that is the text itself. Elsewhere games run through
// Wine, whose drive letters lead into the file system through the prefix's
// `dosdevices` links (C: to the prefix's drive_c, Z: to /).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// "C:\Games\Foo.exe" (or "\\?\C:\...", "/" for "\" anywhere) as the path its
// drive's link in WINEPREFIX (default ~/.wine) leads to, e.g.
// "/home/me/.wine/drive_c/Games/Foo.exe"; any other text, or a drive without
// a working link, unchanged. On Windows always unchanged.
std::string host_path_text(std::string_view logged);

// The other way round, for logs searched for a folder's text: how a program
// under Wine names `path`, one text per drive whose link leads to it or a
// folder above it ("c:/Games/Foo" and "z:/home/me/.wine/drive_c/Games/Foo"),
// with "/" separators. Empty on Windows and where no drive leads there.
std::vector<std::string> wine_path_texts(const std::filesystem::path& path);

}  // namespace corvane::platform
