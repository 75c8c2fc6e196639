// Feeds arbitrary bytes to the journal reader; whatever it accepts must come
// back unchanged through the writer's format.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "journal/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto journal = corvane::read_journal(text);
  if (journal) {
    auto again = corvane::read_journal(corvane::format_journal(*journal));
    if (!again || !(*again == *journal)) __builtin_trap();
  }
  return 0;
}
