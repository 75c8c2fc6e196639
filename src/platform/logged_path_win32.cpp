#include "platform/logged_path.h"

namespace corvane::platform {

// The log and the engine see the same file system: the exact comparison stands.
std::string host_path_text(std::string_view logged) { return std::string(logged); }

std::vector<std::string> wine_path_texts(const std::filesystem::path&) { return {}; }

}  // namespace corvane::platform
