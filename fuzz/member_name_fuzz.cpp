// Member-name checks over arbitrary bytes: a name judged safe never leads out
// of the folder it is placed in, and the file-name part is a suffix without
// a separator.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/extract.h"
#include "util/member_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);

  const std::string_view file_name = corvane::member_file_name(name);
  if (file_name.find('/') != std::string_view::npos) std::abort();
  if (name.size() < file_name.size() ||
      name.compare(name.size() - file_name.size(), file_name.size(), file_name) != 0) {
    std::abort();
  }

  if (!corvane::util::is_safe_member_name(name)) return 0;
  std::string normalised = name;
  for (char& c : normalised) {
    if (c == '\\') c = '/';
  }
  if (!normalised.empty() && normalised.front() == '/') std::abort();
  if (normalised.find(':') != std::string::npos) std::abort();
  const std::filesystem::path placed = (std::filesystem::path("base") / normalised).lexically_normal();
  if (placed.empty() || *placed.begin() != "base") std::abort();
  for (const auto& part : placed) {
    if (part == "..") std::abort();
  }
  return 0;
}
