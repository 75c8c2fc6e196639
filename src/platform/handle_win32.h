// handle_win32.h — the pieces the Win32 implementations in this folder share:
// a handle closed on every way out, and paths in the extended-length form
// ("\\?\C:\...") that lifts the 260-character limit from every W call.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

namespace corvane::platform::win32 {

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// `path` made absolute, with "\" separators, "." and ".." resolved by name,
// and the extended-length prefix ("\\?\" or "\\?\UNC\"); a path that has the
// prefix already is taken as it is. The W calls take such a path at any
// length and never reinterpret its names.
std::wstring extended_path(const std::filesystem::path& path);

// The ordinary form of an extended-length path ("C:\...", "\\server\share\...")
// when that form names the same entry, i.e. turns back into `extended`
// through extended_path; otherwise (a name ending in a dot or a space, a
// device name, a volume GUID path) `extended` itself. Paths leave the layer
// in this form: registry value names and messages use it, and every call of
// the layer makes the extended form again.
std::wstring ordinary_path(const std::wstring& extended);

// Opens the entry itself (a link is not followed) or, with `follow`, what it
// leads to; folders open too. Reads attributes only.
Handle open_for_attributes(const std::filesystem::path& path, bool follow);

}  // namespace corvane::platform::win32
