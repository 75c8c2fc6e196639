// The shared table of platform cases against the POSIX implementations; the
// same table runs against the Win32 ones under Wine (tests/wine).
#include <gtest/gtest.h>

#include <system_error>

#include "support/platform_cases.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane::test::platform_cases {
namespace {

// The table's registry values as Wine's own registry files hold them.
void write_registry_values(const ScopedWinePrefix& prefix) {
  WineRegistryFile machine(WineHive::Machine);
  WineRegistryFile user(WineHive::User);
  for (const RegistryValue& value : registry_values()) {
    WineRegistryFile& file = value.root == platform::RegistryRoot::LocalMachine ? machine : user;
    file.key(value.key);
    switch (value.type) {
      case RegType::Sz: file.string(value.name, value.data); break;
      case RegType::Dword: file.dword(value.name, static_cast<uint32_t>(std::stoul(value.data))); break;
      case RegType::ExpandSz: file.raw_value(value.name, "str(2):\"" + wine_escape(value.data) + "\""); break;
    }
  }
  prefix.write_system_reg(machine);
  prefix.write_user_reg(user);
}

TEST(PlatformCases, PosixImplementationsPassTheTableTheWin32OnesPassUnderWine) {
  TempDir scratch;
  ScopedWinePrefix prefix;
  write_registry_values(prefix);
  Side side;
  side.make_link = [](const fs::path& target, const fs::path& link, bool folder) {
    std::error_code ec;
    if (folder)
      fs::create_directory_symlink(target, link, ec);
    else
      fs::create_symlink(target, link, ec);
    return !ec;
  };
  for (const Outcome& outcome : run_all(scratch.path(), side)) {
    std::string failures;
    for (const std::string& failure : outcome.failures) failures += "\n  " + failure;
    EXPECT_TRUE(outcome.failures.empty()) << outcome.name << ":" << failures;
  }
}

}  // namespace
}  // namespace corvane::test::platform_cases
