#include "platform/folder_lock.h"

#include <windows.h>

#include <sddl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace corvane::platform {
namespace {

// The folder as the file system knows it, whatever its spelling (short name,
// extended form, another drive letter or link): its volume's serial number
// and its file ID, read from an open handle. The handle shares everything, so
// the folder stays usable, and closes again at once.
Result<std::wstring> folder_identity(const std::filesystem::path& folder) {
  win32::Handle handle(CreateFileW(win32::extended_path(folder).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return fail(last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return fail(last_os_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(os_error(ERROR_DIRECTORY));
  const auto hex = [](std::wstring& out, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      out += L"0123456789abcdef"[bytes[i] >> 4];
      out += L"0123456789abcdef"[bytes[i] & 0xF];
    }
  };
  std::wstring identity;
  // The 128-bit ID where the system has it (ReFS needs all of it); else
  // the 64-bit index, which is what NTFS gives in either form.
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle.get(), FileIdInfo, &id, sizeof id)) {
    hex(identity, reinterpret_cast<const unsigned char*>(&id.VolumeSerialNumber), sizeof id.VolumeSerialNumber);
    identity += L'-';
    hex(identity, id.FileId.Identifier, sizeof id.FileId.Identifier);
  } else {
    const uint64_t serial = info.dwVolumeSerialNumber;
    const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    hex(identity, reinterpret_cast<const unsigned char*>(&serial), sizeof serial);
    identity += L'-';
    hex(identity, reinterpret_cast<const unsigned char*>(&index), sizeof index);
  }
  return identity;
}

// The locks this process holds, by mutex name. A mutex admits its owner
// again, so without this record a second acquire here would succeed where
// the POSIX lock answers busy.
std::mutex held_mutex;
std::map<std::wstring, HANDLE>& held() {
  static std::map<std::wstring, HANDLE> names;
  return names;
}

// Everyone may wait on the lock and release what they own: an engine of
// another user, in another session, must find the lock taken, not fail to
// open it. SYNCHRONIZE | MUTEX_MODIFY_STATE for the world.
constexpr const wchar_t* kOpenToEveryone = L"D:(A;;0x00100001;;;WD)";

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

}  // namespace

// A named mutex per folder in the "Global\" namespace, which every logon
// session shares (creating a mutex there needs no privilege). Its name comes
// from the folder's identity, so every spelling of one folder meets the same
// mutex. The owner of a mutex is a thread, and only that thread can release
// it: a lock is released on the thread that took it.
Result<std::optional<FolderLock>> FolderLock::try_acquire(const std::filesystem::path& folder) {
  auto identity = folder_identity(folder);
  if (!identity) return fail(std::move(identity.error()));
  const std::wstring name = L"Global\\corvane-ruza5-folder-" + *identity;
  const std::lock_guard<std::mutex> guard(held_mutex);
  if (held().contains(name)) return std::optional<FolderLock>();
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOpenToEveryone, SDDL_REVISION_1, &made, nullptr)) {
    return fail(last_os_error());
  }
  const std::unique_ptr<void, LocalFreeDeleter> descriptor(made);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  HANDLE mutex = CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  if (mutex == nullptr) return fail(last_os_error());
  // An abandoned mutex is one whose owner died: the lock is free again.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    held().emplace(name, mutex);
    return std::optional<FolderLock>(FolderLock(reinterpret_cast<intptr_t>(mutex)));
  }
  const DWORD error = GetLastError();
  CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT) return std::optional<FolderLock>();
  return fail(os_error(static_cast<int>(error)));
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
  const std::lock_guard<std::mutex> guard(held_mutex);
  std::erase_if(held(), [mutex](const auto& entry) { return entry.second == mutex; });
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace corvane::platform
