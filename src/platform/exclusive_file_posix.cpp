#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace corvane::platform {

Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = injected_fault(FaultOp::Rename, from, to)) return fail(std::move(*fault));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return fail(last_os_error());
  // File systems without RENAME_NOREPLACE: a hard link is created only under
  // a free name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return fail(last_os_error());
  }
  if (::unlink(from.c_str()) != 0) return fail(last_os_error());
  return true;
}

}  // namespace corvane::platform
