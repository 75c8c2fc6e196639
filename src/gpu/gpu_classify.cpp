/*
 * Sorts adapter names into GPU series by substring tests on their ASCII-lower-cased text.
 * classify_gpu first rules out virtual and remote displays. It then sends names with NVIDIA brand
 * words to classify_nvidia and names with "radeon" to classify_radeon; every other name is
 * NotNvidia. Model numbers are read as the digit run after the series word.
 */
#include "gpu/gpu_classify.h"

#include <cstdint>
#include <optional>
#include <string>

#include "util/ascii_case.h"

namespace corvane {
namespace {

// Matching is by substring, so short words such as "rdp" or "qxl" also hit inside longer names.
constexpr std::string_view kVirtualDisplayWords[] = {
    "hyper-v",         "remote display", "basic display", "basic render", "vmware",      "virtualbox",
    "parallels",       "virtio",         "qxl",           "citrix",       "rdp",         "virtual monitor",
    "virtual display", "iddcx",          "idd device",    "mridd",        "luminoncore", "parsec",
    "sunshine",        "amyuni",         "usb display",   "displaylink",
};

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The unbroken run of ASCII digits at the start of `text` as an unsigned
// 32-bit number; nullopt when there is none or it overflows.
std::optional<uint32_t> leading_number(std::string_view text) {
  uint64_t number = 0;
  size_t i = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after every digit, so a long run is rejected as soon as it passes UINT32_MAX instead
    // of wrapping.
    if (number > UINT32_MAX) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return static_cast<uint32_t>(number);
}

GpuSeries classify_nvidia(std::string_view lower) {
  if (const size_t rtx = lower.find("rtx"); rtx != std::string_view::npos) {
    std::string_view rest = lower.substr(rtx + 3);
    size_t first_digit = 0;
    while (first_digit < rest.size() && !is_digit(rest[first_digit])) ++first_digit;
    const auto model = leading_number(rest.substr(first_digit));
    if (!model) return GpuSeries::Unknown;
    if (*model >= 5000 && *model <= 5999) return GpuSeries::Rtx50;
    if (*model >= 4000 && *model <= 4999) return GpuSeries::Rtx40;
    // Models 2000 to 3999 share one series, so "rtx 3060" lands here; numbers outside 2000 to 5999
    // are Unknown.
    if (*model >= 2000 && *model <= 3999) return GpuSeries::Rtx20_30;
    return GpuSeries::Unknown;
  }
  // Reached only when the name has no "rtx".
  if (contains(lower, "gtx") || contains(lower, "geforce gt ") || contains(lower, "geforce mx")) {
    return GpuSeries::NoTensorCores;
  }
  return GpuSeries::Unknown;
}

GpuSeries classify_radeon(std::string_view lower) {
  // Ryzen AI Max integrated graphics.
  if (contains(lower, "8060s") || contains(lower, "8050s")) return GpuSeries::AmdRx7000_9000;
  // Only the first "rx " is examined, and the digits must follow its space directly: "radeon rx
  // 7900 xtx" gives 7900, while "rx 6800" falls through to NotNvidia.
  if (const size_t rx = lower.find("rx "); rx != std::string_view::npos) {
    const auto model = leading_number(lower.substr(rx + 3));
    if (model && ((*model >= 7000 && *model <= 7999) || (*model >= 9000 && *model <= 9999))) {
      return GpuSeries::AmdRx7000_9000;
    }
  }
  return GpuSeries::NotNvidia;
}

}  // namespace

bool is_virtual_adapter(std::string_view name) {
  const std::string lower = util::ascii_lowercase(name);
  for (const std::string_view word : kVirtualDisplayWords) {
    if (contains(lower, word)) return true;
  }
  return false;
}

GpuSeries classify_gpu(std::string_view name) {
  // Virtual adapters are Unknown even when their names carry a known brand word.
  if (is_virtual_adapter(name)) return GpuSeries::Unknown;
  const std::string lower = util::ascii_lowercase(name);
  // Tested before "radeon", so a name with words of both kinds is classified as NVIDIA.
  if (contains(lower, "nvidia") || contains(lower, "geforce") || contains(lower, "rtx") || contains(lower, "quadro")) {
    return classify_nvidia(lower);
  }
  if (contains(lower, "radeon")) return classify_radeon(lower);
  return GpuSeries::NotNvidia;
}

}  // namespace corvane
