/*
 * Provides a per-test temporary folder, whole-file write and read helpers, and a scoped
 * environment variable. Each class restores state in its destructor: TempDir removes the folder
 * and ScopedEnv puts back the variable's earlier value or absence.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace corvane::test {

TempDir::TempDir() {
  std::random_device device;
  // When the random name already exists, create_directory returns false and another number is
  // drawn.
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("corvane-test-" + std::to_string(device()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // canonical resolves any links in the temp path, so paths built from path() match the
      // resolved forms of files inside it.
      path_ = fs::canonical(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
  fs::path full = path_ / relative;
  write_file(full, bytes);
  return full;
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Binary mode with trunc replaces any earlier content with exactly `bytes`, with no newline
  // translation.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // When the file cannot be opened, the insertion fails and the result stays "".
  text << in.rdbuf();
  return text.str();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  // The earlier value is saved before the change. had_value_ tells an unset variable apart from
  // one set to the empty string.
  if (value)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_value_)
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace corvane::test
