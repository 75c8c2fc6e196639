#include "platform/folder_lock.h"

#include <windows.h>

#include <cwctype>
#include <string>
#include <utility>

#include "platform/os_error.h"

namespace corvane::platform {
namespace {

// A named mutex per folder: its name comes from the folder's canonical path
// (case folded, as the file system compares names), hashed with 64-bit FNV-1a
// to stay within the length of an object name.
std::wstring mutex_name(const std::filesystem::path& canonical) {
  uint64_t hash = 14695981039346656037ULL;
  for (wchar_t c : canonical.wstring()) {
    hash ^= static_cast<uint64_t>(std::towlower(c));
    hash *= 1099511628211ULL;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xF];
  hex[16] = L'\0';
  return std::wstring(L"Local\\corvane-ruza5-folder-") + hex;
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) return fail(os_error(ec.value()));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(canonical).c_str());
  if (mutex == nullptr) return fail(os_error(static_cast<int>(GetLastError())));
  FolderLock lock(reinterpret_cast<intptr_t>(mutex));
  // An abandoned mutex is one whose owner died: the lock is free again.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return std::optional<FolderLock>(std::move(lock));
  CloseHandle(reinterpret_cast<HANDLE>(std::exchange(lock.handle_, -1)));
  if (waited == WAIT_TIMEOUT) return std::optional<FolderLock>();
  return fail(os_error(static_cast<int>(GetLastError())));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace corvane::platform
