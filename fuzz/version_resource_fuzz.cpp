// PE images as arbitrary bytes: the version-resource reader must stay inside
// the image and end on every input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  (void)corvane::platform::file_version_from_image(image);
  (void)corvane::platform::version_string_units(image, "040904B0", "CompanyName");
  return 0;
}
