// Wine registry files as arbitrary bytes: parsing and then opening keys
// (links included) must stay bounded and in memory, and the passes that keep
// only what is asked for must find what the whole tree finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wine_registry.h"
#include "platform/wine_registry_lookup.h"

namespace wine = corvane::platform::wine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  wine::RegHive hive = wine::parse_wine_registry(text);
  if (hive.root_path.empty()) hive.root_path = "\\Registry\\Machine";
  for (const std::string_view path :
       {"System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000", "k", "a\\b\\c",
        "SOFTWARE\\NVIDIA Corporation\\Global\\NGXCore"}) {
    if (const wine::RegKey* key = hive.find(path)) {
      for (const std::string_view name : {"DriverDesc", "", "Installed", "SymbolicLinkValue"}) {
        if (const wine::RegValue* value = key->value(name)) (void)wine::utf16le_units(value->data);
      }
    }
  }
  // The same questions through passes over the text, pieces and budget small.
  const std::string copy(text);
  wine::LazyHive lazy(
      [&copy]() -> std::unique_ptr<wine::RegLineSource> {
        auto at = std::make_shared<size_t>(0);
        return std::make_unique<wine::PieceLines>(
            [&copy, at](char* out, size_t count) -> std::optional<size_t> {
              const size_t n = std::min(count, copy.size() - *at);
              copy.copy(out, n, *at);
              *at += n;
              return n;
            },
            SIZE_MAX, 13);
      },
      "\\Registry\\Machine", wine::LookupLimits{SIZE_MAX, SIZE_MAX, 256, 512});
  for (const std::string_view path : {"System\\CurrentControlSet\\Control", "k", "a\\b\\c", "a", ""}) {
    const wine::RegKey* key = hive.find(path);
    const auto found = lazy.find(path);
    if ((key != nullptr) != found.has_value()) __builtin_trap();
    if (key == nullptr) continue;
    for (const std::string_view name : {"DriverDesc", "", "v", "SymbolicLinkValue"}) {
      const wine::RegValue* want = key->value(name);
      const auto got = lazy.value(*found, name);
      if ((want != nullptr) != got.has_value()) __builtin_trap();
      if (want != nullptr && (want->type != got->type || want->data != got->data)) __builtin_trap();
    }
  }
  // Every top-level key and one level below, through the link-following path.
  for (const auto& [name, key] : hive.root.subkeys) {
    (void)hive.find(key->name);
    for (const auto& [child_name, child] : key->subkeys) (void)hive.find(key->name + "\\" + child->name);
  }
  return 0;
}
