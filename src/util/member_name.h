// member_name.h — the one rule for a relative name that must stay inside the
// folder it is joined to: archive members before extraction and journal keys
// before a restore both pass through it.
#pragma once

#include <string_view>

namespace corvane::util {

// False for a name that, with "\" read as "/", starts with "/", contains ":"
// or has a segment that is exactly "..".
bool is_safe_member_name(std::string_view name);

}  // namespace corvane::util
