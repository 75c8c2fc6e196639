// os_error.h — the one place that words operating-system errors. Permission
// failures read "Access is denied. (os error N)" on every platform, so the
// rules that recognise them by text work the same here and on Windows. On
// Windows a file another program holds (a sharing or lock violation, a
// mapped section: the running game, an antivirus scanning the file) reads
// kFileInUseText followed by " (os error N)".
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

inline constexpr std::string_view kFileInUseText =
    "The file is in use by another program (the game, or an antivirus scanning it): close the game and try "
    "again.";

// Text of an errno value, ending in " (os error N)".
std::string os_error_text(int error_number);

// An Error carrying os_error_text(error_number).
Error os_error(int error_number);

// os_error(errno) at the call site.
Error last_os_error();

}  // namespace corvane::platform
