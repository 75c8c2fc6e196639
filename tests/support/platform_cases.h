// platform_cases.h — one table of platform-layer cases that runs against both
// implementations: the POSIX one inside the normal test build, the Win32 one
// in a Windows program run under Wine (tests/wine). Each side gives the cases
// what only it can do (making links, the system's own version reader) and
// lays out the registry values below before the cases run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace corvane::test::platform_cases {

namespace fs = std::filesystem;

// What one case found wrong; empty when it passed.
std::string shown(const std::string& text);
std::string shown(const char* text);
std::string shown(const std::optional<std::string>& text);
std::string shown(uint64_t number);
std::string shown(const std::optional<uint32_t>& number);
std::string shown(bool value);

class Checks {
 public:
  void expect(bool ok, const std::string& what) {
    if (!ok) failures_.push_back(what);
  }
  template <typename A, typename B>
  void expect_eq(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) failures_.push_back(what + ": got " + shown(actual) + ", expected " + shown(expected));
  }
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
};

// A folder lock another process of the case program holds; destroying it
// ends that process at once, so the lock goes the way a killed engine's does.
class LockHolder {
 public:
  virtual ~LockHolder() = default;
};

struct Side {
  // Makes a symbolic link at `link` to `target` (a folder when `folder`); false when it cannot.
  std::function<bool(const fs::path& target, const fs::path& link, bool folder)> make_link;
  // Whether a link is an entry of its own that the layer sees as a link
  // (reparse point, removed without its target). Wine shows a Unix link as
  // what it leads to, and removing one removes that; there only resolving
  // through links is checked.
  bool links_are_entries = true;
  // The system's own reading of a file's "FileVersion", where the system has one.
  std::function<std::optional<std::string>(const fs::path& file)> system_file_version;
  // Takes `folder`'s lock in another process; nothing, with the reason in
  // `why`, when that process could not take it.
  std::function<std::unique_ptr<LockHolder>(const fs::path& folder, std::string& why)> hold_lock_elsewhere;
  // Where the system has them: a path's 8.3 short name (nothing when it has
  // none) and its extended-length form ("\\?\C:\...").
  std::function<std::optional<fs::path>(const fs::path& path)> short_name;
  std::function<fs::path(const fs::path& path)> extended_form;
  // Opens `file` allowing no other reader, writer or deleter (as a running
  // game may), until the returned holder goes; unset where files have no
  // share modes.
  std::function<std::shared_ptr<void>(const fs::path& file)> hold_unshared;
  // Writes a REG_SZ value under HKEY_CURRENT_USER; unset where the cases
  // cannot write the registry the layer reads.
  std::function<bool(const std::string& key, const std::string& name, const std::string& data)> set_user_string;
  // The same for a REG_DWORD value.
  std::function<bool(const std::string& key, const std::string& name, uint32_t data)> set_user_dword;
  // Whether the system's manual proxy comes from the Internet Settings in the
  // registry (Windows); elsewhere the system names none of its own, whatever
  // a Wine prefix's registry holds.
  bool manual_proxy_from_registry = false;
  // Runs `body` and returns every path the layer handed to the system's file
  // calls meanwhile, as the system received it; unset where it cannot watch.
  std::function<std::vector<fs::path>(const std::function<void()>& body)> system_paths_during;
};

struct Context {
  fs::path root;  // an empty folder of the case's own, removed after it
  const Side* side = nullptr;
};

struct Case {
  const char* name;
  void (*run)(const Context& context, Checks& checks);
};

std::span<const Case> all_cases();

enum class RegType { Sz, ExpandSz, Dword };

// A value the registry cases read; each side writes them all first.
struct RegistryValue {
  platform::RegistryRoot root;
  const char* key;
  const char* name;
  RegType type;
  const char* data;  // UTF-8 text, or the DWORD in decimal
};

std::span<const RegistryValue> registry_values();

// Runs every case in a fresh folder below `scratch`; the failures by case name.
struct Outcome {
  std::string name;
  std::vector<std::string> failures;
};
std::vector<Outcome> run_all(const fs::path& scratch, const Side& side);

}  // namespace corvane::test::platform_cases
