// The shared table of platform cases against the POSIX implementations; the
// same table runs against the Win32 ones under Wine (tests/wine).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/folder_lock.h"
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

// A forked copy of the test holds the lock: it says 'h' (held), 'b' (busy)
// or 'f' (fails) through a pipe and waits to be killed.
class ForkedHolder : public LockHolder {
 public:
  explicit ForkedHolder(pid_t child) : child_(child) {}
  ~ForkedHolder() override {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t child_;
};

std::unique_ptr<LockHolder> hold_lock_in_fork(const fs::path& folder, std::string& why) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    why = "no pipe";
    return nullptr;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    why = "no fork";
    return nullptr;
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    auto lock = platform::FolderLock::try_acquire(folder);
    const char said = !lock ? 'f' : *lock ? 'h' : 'b';
    (void)!::write(pipe_ends[1], &said, 1);
    for (;;) ::pause();
  }
  ::close(pipe_ends[1]);
  auto holder = std::make_unique<ForkedHolder>(child);
  char said = 0;
  ssize_t got = 0;
  do {
    got = ::read(pipe_ends[0], &said, 1);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_ends[0]);
  if (got == 1 && said == 'h') return holder;
  why = std::string("the forked copy said '") + said + "'";
  return nullptr;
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
  side.hold_lock_elsewhere = hold_lock_in_fork;
  for (const Outcome& outcome : run_all(scratch.path(), side)) {
    std::string failures;
    for (const std::string& failure : outcome.failures) failures += "\n  " + failure;
    EXPECT_TRUE(outcome.failures.empty()) << outcome.name << ":" << failures;
  }
}

}  // namespace
}  // namespace corvane::test::platform_cases
