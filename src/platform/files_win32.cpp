#include "platform/files.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace corvane::platform {
namespace {

uint64_t filetime_value(const FILETIME& time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

EntryInfo info_from_handle_info(const BY_HANDLE_FILE_INFORMATION& data) {
  EntryInfo info;
  // A link to a folder carries the folder attribute itself.
  info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
  info.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  info.last_write_filetime = filetime_value(data.ftLastWriteTime);
  return info;
}

// What `path` leads to (`follow`), or a root's own attributes.
Result<EntryInfo> info_of(const fs::path& path, bool follow) {
  const win32::Handle handle = win32::open_for_attributes(path, follow);
  if (!handle.valid()) return fail(last_os_error());
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle.get(), &data)) return fail(last_os_error());
  return info_from_handle_info(data);
}

// The entry itself as its folder lists it: the one reading of a link's own
// attributes and reparse tag that works everywhere (Wine opens what a link
// leads to even when asked for the link).
Result<EntryInfo> listed_info(const fs::path& path) {
  WIN32_FIND_DATAW data{};
  const HANDLE find =
      FindFirstFileExW(win32::extended_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's root has no entry in a folder: its own attributes serve.
    if (!path.has_filename() || path.filename() == path.root_path()) return info_of(path, false);
    return fail(last_os_error());
  }
  FindClose(find);
  EntryInfo info;
  info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
  info.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.is_reparse_point = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Wine shows a Unix symbolic link as a reparse point without a tag; it is
  // a link all the same.
  info.is_name_surrogate =
      info.is_reparse_point && (IsReparseTagNameSurrogate(data.dwReserved0) || data.dwReserved0 == 0);
  info.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  info.last_write_filetime = filetime_value(data.ftLastWriteTime);
  return info;
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The seam's answer for removing `path`, asked only when something is there
// to remove: a missing entry gives the OS's own "not found".
std::optional<Error> removal_fault(const std::wstring& path, const fs::path& shown) {
  if (!fault_armed()) return std::nullopt;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return injected_fault(FaultOp::Remove, shown);
}

// Deletes a file; a read-only one loses that attribute first, as removing a
// file elsewhere does not ask for its write permission.
bool delete_file(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(path.c_str(), attributes);
  SetLastError(error);
  return false;
}

// Removes the entry at `path` itself: a folder (or a link to one) with
// RemoveDirectoryW, anything else with DeleteFileW. Missing is fine.
Result<void> remove_one(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (is_missing(error)) return {};
    return fail(os_error(static_cast<int>(error)));
  }
  const bool removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str()) != 0 : delete_file(path);
  if (!removed && !is_missing(GetLastError())) return fail(last_os_error());
  return {};
}

// A name inside `folder`, an extended-length path: a drive's root ends in
// its separator already, and a doubled one would name nothing.
std::wstring child_path(const std::wstring& folder, std::wstring_view name) {
  std::wstring child = folder;
  if (!child.ends_with(L'\\')) child += L'\\';
  child += name;
  return child;
}

// Calls `each` with the name of every entry of the folder but "." and "..";
// stops when it returns false.
template <typename Each>
Result<void> for_each_name(const std::wstring& folder, Each each) {
  WIN32_FIND_DATAW data{};
  const HANDLE find =
      FindFirstFileExW(child_path(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return fail(last_os_error());
  Result<void> outcome;
  bool stopped = false;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    if (!each(data)) {
      stopped = true;
      break;
    }
  } while (FindNextFileW(find, &data));
  if (!stopped && GetLastError() != ERROR_NO_MORE_FILES) outcome = fail(last_os_error());
  FindClose(find);
  return outcome;
}

Result<void> remove_tree_at(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (is_missing(GetLastError())) return {};
    return fail(last_os_error());
  }
  // A link to a folder goes as a link: what it leads to stays.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Listed first, removed after: the listing never sees its own removals.
    std::vector<std::wstring> names;
    auto listed = for_each_name(path, [&](const WIN32_FIND_DATAW& data) {
      names.emplace_back(data.cFileName);
      return true;
    });
    if (!listed) return listed;
    for (const std::wstring& name : names) {
      if (auto inner = remove_tree_at(child_path(path, name)); !inner) return inner;
    }
  }
  return remove_one(path);
}

// The handle's name from the object manager, for when the system's own
// reader gives up on a long path (Wine's stops at 260 characters); only a
// name in a drive's namespace ("\??\C:\...") is used.
std::optional<fs::path> object_name_path(HANDLE handle) {
  using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return std::nullopt;
  constexpr int kObjectNameInformation = 1;
  std::vector<char> buffer(1 << 16);
  ULONG needed = 0;
  if (query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) {
    return std::nullopt;
  }
  struct NameInfo {
    USHORT length;
    USHORT maximum_length;
    wchar_t* text;
  };
  NameInfo info{};
  std::memcpy(&info, buffer.data(), sizeof info);
  if (info.text == nullptr) return std::nullopt;
  const std::wstring_view name(info.text, info.length / sizeof(wchar_t));
  if (!name.starts_with(L"\\??\\")) return std::nullopt;
  return fs::path(L"\\\\?\\" + std::wstring(name.substr(4)));
}

}  // namespace

Result<EntryInfo> entry_info(const fs::path& path) { return listed_info(path); }

Result<EntryInfo> target_info(const fs::path& path) { return info_of(path, true); }

Result<fs::path> canonical_path(const fs::path& path) {
  const win32::Handle handle = win32::open_for_attributes(path, true);
  if (!handle.valid()) return fail(last_os_error());
  // The final path, every link resolved and every name in the case the file
  // system keeps. The system gives it in the extended form ("\\?\C:\...");
  // it leaves the layer in the ordinary one wherever that names it.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      // Wine says a buffer is too short this way, without the length.
      if (GetLastError() != ERROR_MORE_DATA) return fail(last_os_error());
      if (buffer.size() > 65536) {
        if (auto named = object_name_path(handle.get())) return fs::path(win32::ordinary_path(named->native()));
        return fail(last_os_error());
      }
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (length < buffer.size()) return fs::path(win32::ordinary_path(std::wstring(buffer.data(), length)));
    buffer.resize(length + 1);
  }
}

Result<void> sync_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  const win32::Handle handle(CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return fail(last_os_error());
  if (!FlushFileBuffers(handle.get())) return fail(last_os_error());
  return {};
}

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  const std::wstring source = win32::extended_path(from);
  const std::wstring target = win32::extended_path(to);
  // A file the game or an antivirus holds is often let go within moments:
  // the replace tries again a few times, about a second in all, before it
  // reports the file in use. Any other failure is final at once.
  constexpr DWORD kWaitsMillis[] = {100, 200, 300, 400};
  for (size_t attempt = 0;; ++attempt) {
    std::optional<Error> failure = injected_fault(FaultOp::Rename, from, to);
    if (!failure) {
      if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      failure = last_os_error();
    }
    if (attempt == std::size(kWaitsMillis) || !failure->message().starts_with(kFileInUseText)) {
      return fail(std::move(*failure));
    }
    Sleep(kWaitsMillis[attempt]);
  }
}

Result<void> replace_file_via(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  auto written = [&]() -> Result<void> {
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    const win32::Handle file(CreateFileW(win32::extended_path(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(last_os_error());
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    for (std::string_view rest = bytes; !rest.empty();) {
      DWORD done = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(rest.size(), 1U << 30));
      if (!WriteFile(file.get(), rest.data(), want, &done, nullptr)) return fail(last_os_error());
      rest.remove_prefix(done);
    }
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    if (!FlushFileBuffers(file.get())) return fail(last_os_error());
    return {};
  }();
  if (written) written = rename_over(temp, target);
  if (!written) (void)remove_entry(temp);
  return written;
}

fs::path temp_directory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, length));
}

Result<std::vector<fs::path>> list_directory(const fs::path& folder) {
  std::vector<fs::path> entries;
  auto listed = for_each_name(win32::extended_path(folder), [&](const WIN32_FIND_DATAW& data) {
    entries.push_back(folder / data.cFileName);
    return true;
  });
  if (!listed) return fail(std::move(listed.error()));
  return entries;
}

Result<bool> create_new_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  const HANDLE file = CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) return false;
    return fail(last_os_error());
  }
  CloseHandle(file);
  return true;
}

Result<void> remove_file(const fs::path& path) {
  const std::wstring wide = win32::extended_path(path);
  if (auto fault = removal_fault(wide, path)) return fail(std::move(*fault));
  if (!delete_file(wide)) return fail(last_os_error());
  return {};
}

Result<void> remove_entry(const fs::path& path) {
  const std::wstring wide = win32::extended_path(path);
  if (auto fault = removal_fault(wide, path)) return fail(std::move(*fault));
  return remove_one(wide);
}

Result<void> create_folders(const fs::path& folder) {
  // Each missing level is one folder creation, the outermost made first, so
  // that a failure leaves the levels above it made.
  std::vector<fs::path> missing;
  for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
    if (GetFileAttributesW(win32::extended_path(level).c_str()) != INVALID_FILE_ATTRIBUTES) break;
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (auto fault = injected_fault(FaultOp::Mkdir, *level)) return fail(std::move(*fault));
    if (!CreateDirectoryW(win32::extended_path(*level).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(last_os_error());
    }
  }
  const DWORD attributes = GetFileAttributesW(win32::extended_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_os_error());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(os_error(ERROR_ALREADY_EXISTS));
  return {};
}

Result<bool> create_new_directory(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Mkdir, path)) return fail(std::move(*fault));
  if (CreateDirectoryW(win32::extended_path(path).c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return fail(last_os_error());
}

Result<void> create_directory(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Mkdir, path)) return fail(std::move(*fault));
  if (!CreateDirectoryW(win32::extended_path(path).c_str(), nullptr)) return fail(last_os_error());
  return {};
}

Result<void> remove_tree(const fs::path& path) {
  const std::wstring wide = win32::extended_path(path);
  if (auto fault = removal_fault(wide, path)) return fail(std::move(*fault));
  return remove_tree_at(wide);
}

Result<size_t> count_directory_entries(const fs::path& folder, size_t stop_at) {
  size_t count = 0;
  auto listed = for_each_name(win32::extended_path(folder), [&](const WIN32_FIND_DATAW&) { return ++count < stop_at; });
  if (!listed) return fail(std::move(listed.error()));
  return std::min(count, stop_at);
}

}  // namespace corvane::platform
