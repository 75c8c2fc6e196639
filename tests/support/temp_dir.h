// temp_dir.h — a temporary folder for one test that removes itself, and small
// helpers to lay out fixture files in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& relative) const { return path_ / relative; }

  // Writes `bytes` to `relative`, creating parent folders; returns the full path.
  fs::path write(const fs::path& relative, std::string_view bytes) const;

 private:
  fs::path path_;
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const fs::path& path, std::string_view bytes);

// The whole file, or "" when it cannot be read.
std::string read_file(const fs::path& path);

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr removes it
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace corvane::test
