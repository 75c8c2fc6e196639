// The Windows program of the platform layer alone, run under Wine by
// scripts/run-wine-tests.sh: the shared table of platform cases against the
// Win32 implementations, with Windows' own links, short names and version
// reader and a second copy of itself that holds a folder lock, plus the
// standard-input check only a separate process can make.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/standard_streams.h"
#include "support/platform_cases.h"
#include "support/temp_dir.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane::test {

// pe_writer's one use of the test folders' helpers, here through the layer
// under test.
void write_file(const fs::path& path, std::string_view bytes) {
  (void)platform::create_parent_folders(path);
  (void)platform::replace_file(path, bytes);
}

}  // namespace corvane::test

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::test::platform_cases;

bool entry_present(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine 8 answers CreateSymbolicLinkW with success and makes nothing; what it
// shows as a link is a Unix symbolic link. So under Wine the link is made by
// the Unix `ln`, which Wine starts for a program that is not a PE image, on
// the Unix names Wine gives for both paths.
bool make_unix_link(const fs::path& target, const fs::path& link) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  char* unix_target = unix_name(target.c_str());
  // The link does not exist yet: its folder's Unix name and its own name.
  char* unix_folder = unix_name(link.parent_path().c_str());
  if (unix_target == nullptr || unix_folder == nullptr) return false;
  const std::string command = std::string("/bin/ln -s \"") + unix_target + "\" \"" + unix_folder + "/" +
                              util::path_text_lossy(link.filename()) + "\"";
  HeapFree(GetProcessHeap(), 0, unix_target);
  HeapFree(GetProcessHeap(), 0, unix_folder);
  const std::u16string units = util::utf8_to_utf16(command);
  std::wstring line(units.begin(), units.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // A Unix child cannot be waited for through its handle: its link can.
  for (int tries = 0; tries < 500 && !entry_present(link); ++tries) Sleep(10);
  return entry_present(link);
}

bool make_link(const fs::path& target, const fs::path& link, bool folder) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && entry_present(link)) return true;
  return make_unix_link(target, link);
}

// Whether CreateSymbolicLinkW makes links here (Windows) or not (Wine).
bool system_makes_links(const fs::path& folder) {
  const fs::path link = folder / "probe-link";
  const bool made = CreateSymbolicLinkW(link.c_str(), folder.c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                    entry_present(link);
  if (made) RemoveDirectoryW(link.c_str());
  return made;
}

std::optional<std::string> system_file_version(const fs::path& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return std::nullopt;
  wchar_t* text = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                      &units) ||
      text == nullptr) {
    return std::nullopt;
  }
  std::u16string value(text, text + units);
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return util::utf16_to_utf8(value);
}

// Every path the program hands the system's file calls while a case
// watches: the calls go through the program's import table, whose slots for
// these functions are pointed at recorders that then call the system.
struct SystemPaths {
  bool watching = false;
  std::vector<fs::path> seen;
  template <typename... Paths>
  void note(Paths... paths) {
    if (!watching) return;
    for (const wchar_t* path : {static_cast<const wchar_t*>(paths)...}) {
      if (path != nullptr) seen.emplace_back(path);
    }
  }
};
SystemPaths system_paths;

#define CORVANE_SYSTEM_CALL(name, result, params, args, paths) \
  using name##_fn = result(WINAPI*) params;                    \
  name##_fn system_##name = nullptr;                           \
  result WINAPI recorded_##name params {                       \
    system_paths.note paths;                                   \
    return system_##name args;                                 \
  }

CORVANE_SYSTEM_CALL(CreateFileW, HANDLE,
                    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templ),
                    (name, access, share, security, disposition, flags, templ), (name))
CORVANE_SYSTEM_CALL(MoveFileExW, BOOL, (LPCWSTR from, LPCWSTR to, DWORD flags), (from, to, flags), (from, to))
CORVANE_SYSTEM_CALL(DeleteFileW, BOOL, (LPCWSTR name), (name), (name))
CORVANE_SYSTEM_CALL(RemoveDirectoryW, BOOL, (LPCWSTR name), (name), (name))
CORVANE_SYSTEM_CALL(CreateDirectoryW, BOOL, (LPCWSTR name, LPSECURITY_ATTRIBUTES security), (name, security), (name))
CORVANE_SYSTEM_CALL(GetFileAttributesW, DWORD, (LPCWSTR name), (name), (name))
CORVANE_SYSTEM_CALL(GetFileAttributesExW, BOOL, (LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID data),
                    (name, level, data), (name))
CORVANE_SYSTEM_CALL(SetFileAttributesW, BOOL, (LPCWSTR name, DWORD attributes), (name, attributes), (name))
CORVANE_SYSTEM_CALL(FindFirstFileExW, HANDLE,
                    (LPCWSTR name, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search, LPVOID filter,
                     DWORD flags),
                    (name, level, data, search, filter, flags), (name))
#undef CORVANE_SYSTEM_CALL

// Points the import slots of this program that hold one of the watched
// functions at its recorder; false when a function has no slot.
bool watch_system_calls() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  struct Watched {
    const char* name;
    void** system;
    void* recorder;
    bool found;
  };
  Watched watched[] = {
#define CORVANE_WATCHED(name) \
  {#name, reinterpret_cast<void**>(&system_##name), reinterpret_cast<void*>(&recorded_##name), false}
      CORVANE_WATCHED(CreateFileW),          CORVANE_WATCHED(MoveFileExW),        CORVANE_WATCHED(DeleteFileW),
      CORVANE_WATCHED(RemoveDirectoryW),     CORVANE_WATCHED(CreateDirectoryW),   CORVANE_WATCHED(GetFileAttributesW),
      CORVANE_WATCHED(GetFileAttributesExW), CORVANE_WATCHED(SetFileAttributesW), CORVANE_WATCHED(FindFirstFileExW),
#undef CORVANE_WATCHED
  };
  for (Watched& w : watched) *w.system = reinterpret_cast<void*>(GetProcAddress(kernel, w.name));
  auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       imports.VirtualAddress != 0 && module->Name != 0; ++module) {
    for (auto* slot = reinterpret_cast<void**>(base + module->FirstThunk); *slot != nullptr; ++slot) {
      for (Watched& w : watched) {
        if (*w.system == nullptr || *slot != *w.system) continue;
        DWORD protection = 0;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
        *slot = w.recorder;
        VirtualProtect(slot, sizeof *slot, protection, &protection);
        w.found = true;
      }
    }
  }
  bool all = true;
  for (const Watched& w : watched) {
    // A function the layer never calls has no slot; the ones it uses must.
    if (!w.found && std::strcmp(w.name, "GetFileAttributesExW") != 0) {
      std::printf("not watched: %s\n", w.name);
      all = false;
    }
  }
  return all;
}

std::vector<fs::path> system_paths_during(const std::function<void()>& body) {
  system_paths.seen.clear();
  system_paths.watching = true;
  body();
  system_paths.watching = false;
  return std::move(system_paths.seen);
}

std::shared_ptr<void> hold_unshared(const fs::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::shared_ptr<void>(handle, [](void* held) { CloseHandle(held); });
}

std::wstring wide(const std::string& text) {
  const std::u16string units = util::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

bool set_user_string(const std::string& key, const std::string& name, const std::string& data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring value = wide(data);
  const LSTATUS status =
      RegSetValueExW(opened, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

bool set_user_dword(const std::string& key, const std::string& name, uint32_t data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const DWORD value = data;
  const LSTATUS status =
      RegSetValueExW(opened, wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

const char* root_name(platform::RegistryRoot root) {
  return root == platform::RegistryRoot::LocalMachine ? "HKLM" : "HKCU";
}

const char* type_name(RegType type) {
  switch (type) {
    case RegType::Sz: return "REG_SZ";
    case RegType::ExpandSz: return "REG_EXPAND_SZ";
    case RegType::Dword: return "REG_DWORD";
  }
  return "REG_SZ";
}

// One value a line, its parts separated by tabs, for `reg add` to write.
int print_registry_values() {
  for (const RegistryValue& value : registry_values()) {
    std::printf("%s\\%s\t%s\t%s\t%s\n", root_name(value.root), value.key, value.name, type_name(value.type),
                value.data);
  }
  return 0;
}

// The script pipes kStdinText and more: the bounded read stops at the bound,
// and binary mode keeps the CR LF.
constexpr std::string_view kStdinText = "corvane\r\nstdin\n";

std::vector<std::string> standard_input_failures() {
  auto input = platform::read_standard_input(kStdinText.size());
  if (!input) return {"reading standard input: " + input.error().chain_text()};
  if (*input != kStdinText) return {"standard input read as \"" + *input + "\""};
  return {};
}

// The folder lock held by this program started again with "--hold-lock
// <folder>": it says "held" (or why not) on one line and keeps the lock until
// the parent ends it.
int hold_lock() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 2;
  const fs::path folder(args[2]);
  LocalFree(args);
  auto lock = platform::FolderLock::try_acquire(folder);
  if (!lock) {
    std::printf("fails: %s\n", lock.error().chain_text().c_str());
  } else {
    std::printf("%s\n", *lock ? "held" : "busy");
  }
  std::fflush(stdout);
  // Until the parent ends this process: standard input stays open.
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read > 0) {
  }
  return 0;
}

class ChildHolder : public LockHolder {
 public:
  ChildHolder(HANDLE process, HANDLE input) : process_(process), input_(input) {}
  ~ChildHolder() override {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    CloseHandle(input_);
  }

 private:
  HANDLE process_;
  HANDLE input_;
};

std::unique_ptr<LockHolder> hold_lock_elsewhere(const fs::path& folder, std::string& why) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr, parent_in = nullptr, parent_out = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &parent_in, &inherited, 0) || !CreatePipe(&parent_out, &child_out, &inherited, 0)) {
    why = "no pipes";
    return nullptr;
  }
  SetHandleInformation(parent_in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(parent_out, HANDLE_FLAG_INHERIT, 0);
  wchar_t program[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(program) + L"\" --hold-lock \"" + folder.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = child_out;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!started) {
    CloseHandle(parent_in);
    CloseHandle(parent_out);
    why = "the program did not start";
    return nullptr;
  }
  CloseHandle(process.hThread);
  auto holder = std::make_unique<ChildHolder>(process.hProcess, parent_in);
  std::string said;
  char c = 0;
  DWORD read = 0;
  while (ReadFile(parent_out, &c, 1, &read, nullptr) && read > 0 && c != '\n') {
    if (c != '\r') said += c;
  }
  CloseHandle(parent_out);
  if (said == "held") return holder;
  why = "it said \"" + said + "\"";
  return nullptr;
}

std::optional<fs::path> short_name(const fs::path& path) {
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring text(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), text.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  text.resize(length);
  return fs::path(text);
}

fs::path extended_form(const fs::path& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
  return fs::path(L"\\\\?\\" + full);
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  if (argc > 1 && std::strcmp(argv[1], "--registry-values") == 0) return print_registry_values();
  if (argc > 2 && std::strcmp(argv[1], "--hold-lock") == 0) return hold_lock();
  const bool check_stdin = argc > 1 && std::strcmp(argv[1], "--with-stdin") == 0;

  // Beside the program unless the caller names a folder: under Wine the
  // script clears it from the Unix side.
  const fs::path scratch = argc > 2
                               ? fs::path(argv[2])
                               : platform::temp_directory() / ("corvane-platform-cases-" + platform::random_name(8));
  (void)platform::create_folders(scratch);
  Side side;
  side.make_link = make_link;
  side.system_file_version = system_file_version;
  side.links_are_entries = system_makes_links(scratch);
  side.hold_lock_elsewhere = hold_lock_elsewhere;
  side.short_name = short_name;
  side.extended_form = extended_form;
  side.hold_unshared = hold_unshared;
  side.set_user_string = set_user_string;
  side.set_user_dword = set_user_dword;
  side.manual_proxy_from_registry = true;
  const bool watching = watch_system_calls();
  side.system_paths_during = system_paths_during;
  std::printf("links: %s\n", side.links_are_entries ? "Windows symbolic links" : "Unix links (Wine)");
  std::vector<Outcome> outcomes = run_all(scratch, side);
  if (side.links_are_entries) (void)platform::remove_tree(scratch);
  if (!watching) outcomes.push_back({"watching the system's file calls", {"a file call has no import slot"}});
  if (check_stdin) outcomes.push_back({"bounded binary standard input", standard_input_failures()});

  int passed = 0;
  int failed = 0;
  for (const Outcome& outcome : outcomes) {
    std::printf("%s %s\n", outcome.failures.empty() ? "PASS" : "FAIL", outcome.name.c_str());
    for (const std::string& failure : outcome.failures) std::printf("    %s\n", failure.c_str());
    ++(outcome.failures.empty() ? passed : failed);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
