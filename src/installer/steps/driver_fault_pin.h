// driver_fault_pin.h — whether the DLSS 5 add-on step installs the older
// add-on build because the newer one faults in this machine's NVIDIA driver:
// seen in the Feeder's logs now, or recorded earlier in driver-fault.txt for
// the same driver version, for every game on the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kDriverFaultPinTag = "renodx-ruza5-4.55";
inline constexpr std::string_view kDriverFaultText = "is a combination measured to fail";
inline constexpr std::string_view kRenodxTagSoftVariable = "VELMORA_RENODX_TAG_SOFT";

// "driver-fault.txt" beside the settings file.
std::filesystem::path driver_fault_file();

// True when the pin applies. Records the driver version when a log shows the
// fault, forgets a record of another driver version; every failure to read
// or write those files is ignored. `driver` is the NVIDIA driver version, if
// one could be read.
bool driver_fault_pin_applies(const std::filesystem::path& addon_folder, const std::filesystem::path& fault_file,
                              const std::optional<std::string>& driver);

// A hard pin: VELMORA_RENODX_TAG is present and VELMORA_RENODX_TAG_SOFT is not.
bool user_pinned_addon_tag();

}  // namespace corvane
