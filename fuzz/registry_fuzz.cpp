// Wine registry files as arbitrary bytes: parsing and then opening keys
// (links included) must stay bounded and in memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/wine_registry.h"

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
  // Every top-level key and one level below, through the link-following path.
  for (const auto& [name, key] : hive.root.subkeys) {
    (void)hive.find(key->name);
    for (const auto& [child_name, child] : key->subkeys) (void)hive.find(key->name + "\\" + child->name);
  }
  return 0;
}
