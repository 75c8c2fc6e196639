#include "core/config_file.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {

ConfigText split_byte_order_mark(std::string_view text) {
  if (!text.starts_with(kUtf8ByteOrderMark)) return {{}, text};
  return {text.substr(0, kUtf8ByteOrderMark.size()), text.substr(kUtf8ByteOrderMark.size())};
}

Error config_read_error(const std::filesystem::path& path, Error cause) {
  return Error::wrap(fmt::format("reading {}", util::path_text_lossy(path)), std::move(cause));
}

Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path, uint64_t max_bytes) {
  if (!platform::entry_info(path)) return std::optional<std::string>();
  const auto too_large = [&] {
    return fail(fmt::format(fmt::runtime(kConfigFileTooLargeMessage), util::path_text_lossy(path), max_bytes / 1024));
  };
  // The size is asked first so that the refusal can name the bound; a file
  // that grows past it while it is read still fails, with the reader's text.
  if (auto info = platform::target_info(path); info && info->size > max_bytes) return too_large();
  auto bytes = platform::read_file(path, max_bytes);
  if (!bytes) return fail(config_read_error(path, std::move(bytes.error())));
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path, uint64_t max_bytes) {
  auto bytes = read_config_file(path, max_bytes);
  if (!bytes) return fail(std::move(bytes.error()));
  if (*bytes && !util::is_valid_utf8(**bytes)) {
    return fail(fmt::format(fmt::runtime(kConfigFileNotUtf8Message), util::path_text_lossy(path)));
  }
  return bytes;
}

}  // namespace corvane
