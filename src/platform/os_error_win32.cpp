#include "platform/os_error.h"

#include <windows.h>

#include <fmt/format.h>

#include "util/utf8.h"

namespace corvane::platform {

std::string os_error_text(int error_number) {
  // Written out, not asked of the system: the rules that recognise a
  // permission failure read this text, and it must not depend on the
  // system's language or on Wine's own wording.
  if (error_number == ERROR_ACCESS_DENIED) return fmt::format("Access is denied. (os error {})", error_number);
  if (error_number == ERROR_SHARING_VIOLATION || error_number == ERROR_LOCK_VIOLATION ||
      error_number == ERROR_USER_MAPPED_FILE) {
    return fmt::format("{} (os error {})", kFileInUseText, error_number);
  }
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string message;
  if (length > 0 && buffer != nullptr) message.assign(buffer, buffer + length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ')) {
    message.pop_back();
  }
  if (message.empty()) return fmt::format("Unknown error (os error {})", error_number);
  return fmt::format("{} (os error {})", util::utf16_to_utf8(message), error_number);
}

Error os_error(int error_number) { return Error(os_error_text(error_number)); }

Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

}  // namespace corvane::platform
