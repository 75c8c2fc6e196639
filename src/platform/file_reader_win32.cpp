/*
 * The Windows FileReader keeps a HANDLE cast into handle_, with -1 meaning none. open and
 * open_regular differ only in follow_links. Without following, a name whose attributes show a
 * reparse point is refused before it is opened, and the handle is checked again afterwards. Both
 * paths then refuse anything but a disk file and any folder. Reads are single ReadFile calls with
 * no retry loop, and read_exact repeats them until the count is met.
 */
#include "platform/file_reader.h"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace corvane::platform {

namespace {

// Opens for reading, sharing the file with every other user (a game may hold
// its own files open), and keeps the handle only for a regular disk file.
Result<intptr_t> open_file_handle(const std::filesystem::path& path, bool follow_links) {
  const auto not_regular = [&] { return fail(fmt::format(fmt::runtime(kNotRegularFileMessage), path.string())); };
  const std::wstring wide = win32::extended_path(path);
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (!follow_links) {
    // The name's own attributes: Wine opens what a link leads to even when
    // asked for the link, so the handle alone cannot tell.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // If the attributes cannot be read, the name is left to CreateFileW, whose error is then
    // returned.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return not_regular();
    // Opens a link itself rather than what it leads to, so the check at the next step can see it.
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  win32::Handle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, flags, nullptr));
  // From here the handle is owned by win32::Handle until release() hands it to the FileReader.
  if (!handle.valid()) return fail(last_os_error());
  // A pipe, console or device is never read.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return not_regular();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return fail(last_os_error());
  // The handle's own attributes catch a link that the name check did not see.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow_links) return not_regular();
  // A folder is reported as access denied, with no separate message.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(os_error(ERROR_ACCESS_DENIED));
  return reinterpret_cast<intptr_t>(handle.release());
}

HANDLE as_handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  auto handle = open_file_handle(path, true);
  if (!handle) return fail(std::move(handle.error()));
  return FileReader(*handle);
}

Result<FileReader> FileReader::open_regular(const std::filesystem::path& path) {
  auto handle = open_file_handle(path, false);
  if (!handle) return fail(std::move(handle.error()));
  return FileReader(*handle);
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
  // Capped at 1 GiB so the count fits a DWORD; a larger request becomes a short read, which
  // read_exact simply continues.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1U << 30));
  DWORD got = 0;
  // A successful read with `got` 0 is the end of the file.
  if (!ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) return fail(last_os_error());
  return static_cast<size_t>(got);
}

Result<uint64_t> FileReader::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size)) return fail(last_os_error());
  return static_cast<uint64_t>(size.QuadPart);
}

Result<void> FileReader::seek(uint64_t offset) {
  // A larger offset would turn negative as LONGLONG, so it is refused with the OS's negative-seek
  // error.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return fail(os_error(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) return fail(last_os_error());
  return {};
}

Result<void> FileReader::read_exact(char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    auto n = read(out + done, count - done);
    if (!n) return fail(std::move(n.error()));
    // The file ended before `count` bytes arrived; what was read stays in `out`.
    if (*n == 0) return fail(std::string(kUnexpectedEndOfFile));
    done += *n;
  }
  return {};
}

}  // namespace corvane::platform
