/*
 * Windows rename_if_absent is one MoveFileExW without the replace flag, so a taken name fails the
 * move; write-through makes it return only once the move is on disk.
 */
#include "platform/exclusive_file.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace corvane::platform {

Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = injected_fault(FaultOp::Rename, from, to)) return fail(std::move(*fault));
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExW(win32::extended_path(from).c_str(), win32::extended_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  // Either code means the name was taken; any other failure keeps its OS error number.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return fail(os_error(static_cast<int>(error)));
}

}  // namespace corvane::platform
