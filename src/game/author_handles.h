// author_handles.h — the authors' handles that builds of other projects carry
// in their bytes: ReShade's official builds carry their author's, REFramework
// its author's. Both come from the endpoints configuration (the compiled-in
// defaults when its file cannot be read or this build does not read one).
#pragma once

#include <string>

namespace corvane {

std::string reshade_author_handle();
std::string reframework_author_handle();

}  // namespace corvane
