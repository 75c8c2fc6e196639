#include "platform/output_file.h"

#include <windows.h>

#include <utility>

#include "platform/fault_injection.h"
#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace corvane::platform {

namespace {

HANDLE as_handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<OutputFile> OutputFile::create_new(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  // CREATE_NEW fails on any entry of that name, a link (even a broken one)
  // included, so nothing already there is ever written through.
  const HANDLE handle = CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_os_error());
  return OutputFile(reinterpret_cast<intptr_t>(handle), path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFile::~OutputFile() { (void)close(); }

Result<void> OutputFile::write(std::string_view bytes) {
  if (auto fault = injected_fault(FaultOp::Write, path_)) return fail(std::move(*fault));
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), want, &written, nullptr)) return fail(last_os_error());
    bytes.remove_prefix(written);
  }
  return {};
}

// Windows has no request to start a file's write-back without waiting for
// it; flush_to_disk() does the whole of it.
void OutputFile::start_flush() {}

Result<void> OutputFile::flush_to_disk() {
  if (auto fault = injected_fault(FaultOp::Write, path_)) return fail(std::move(*fault));
  if (!FlushFileBuffers(as_handle(handle_))) return fail(last_os_error());
  return {};
}

Result<void> OutputFile::close() {
  if (handle_ == -1) return {};
  if (!CloseHandle(as_handle(std::exchange(handle_, -1)))) return fail(last_os_error());
  return {};
}

}  // namespace corvane::platform
