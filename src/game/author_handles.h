// author_handles.h — the authors' handles that builds of other projects carry
// in their bytes: ReShade's official builds carry their author's, REFramework
// its author's. The probe uses them to tell those builds from look-alikes.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kReshadeAuthorHandle = "crosire";
inline constexpr std::string_view kReframeworkAuthorHandle = "praydog";

}  // namespace corvane
