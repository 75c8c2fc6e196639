/*
 * Checks classify_gpu, which sorts an adapter name into a GpuSeries, and is_virtual_adapter, whose
 * match overrides everything else in the name. NVIDIA names, known by nvidia or geforce, are read
 * from the number after rtx, while gtx, mx and gt mark cards without tensor cores. AMD names
 * qualify through a 7000 or 9000 number right after "rx ", or as the Radeon 8060S and 8050S names.
 * All other names, the empty one too, are NotNvidia.
 */
#include "gpu/gpu_classify.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct NameCase {
  const char* name;
  GpuSeries series;
};

TEST(ClassifyGpu, SortsAdapterNamesIntoSeries) {
  // Worked example: "RTX A6000" skips to 6000 and "RTX 2000 Ada" to 2000. 2000, 2080 and 3060 land
  // in Rtx20_30, while 1999, 6000 and 8000 fall to Unknown. So does 4294967295, which fits 32 bits
  // but names no series.
  const NameCase cases[] = {
      {"NVIDIA GeForce RTX 4090", GpuSeries::Rtx40},
      {"NVIDIA GeForce RTX 4080 SUPER", GpuSeries::Rtx40},
      {"NVIDIA GeForce RTX 5070 Ti Laptop GPU", GpuSeries::Rtx50},
      {"nvidia geforce rtx 5090 d", GpuSeries::Rtx50},
      {"NVIDIA GeForce RTX 3060", GpuSeries::Rtx20_30},
      {"NVIDIA GeForce RTX 2080 Ti", GpuSeries::Rtx20_30},
      {"GeForce RTX 4060", GpuSeries::Rtx40},  // "geforce" alone marks NVIDIA
      // Everything up to the first digit after "rtx" is skipped.
      {"NVIDIA RTX A6000", GpuSeries::Unknown},
      {"Quadro RTX 8000", GpuSeries::Unknown},
      {"NVIDIA RTX 2000 Ada Generation", GpuSeries::Rtx20_30},
      {"NVIDIA RTX PRO 6000 Blackwell", GpuSeries::Unknown},
      {"NVIDIA RTX", GpuSeries::Unknown},                      // no digits
      {"NVIDIA GeForce RTX 49999999999", GpuSeries::Unknown},  // above 32 bits
      {"NVIDIA GeForce RTX 4294967295", GpuSeries::Unknown},
      {"NVIDIA GeForce RTX 1999", GpuSeries::Unknown},
      {"NVIDIA GeForce GTX 1080 Ti", GpuSeries::NoTensorCores},
      {"NVIDIA GeForce MX450", GpuSeries::NoTensorCores},
      {"NVIDIA GeForce GT 1030", GpuSeries::NoTensorCores},
      {"NVIDIA GeForce GT", GpuSeries::Unknown},  // "geforce gt " needs its blank
      {"NVIDIA TITAN V", GpuSeries::Unknown},
      {"NVIDIA Quadro P2000", GpuSeries::Unknown},
      {"AMD Radeon RX 7900 XTX", GpuSeries::AmdRx7000_9000},
      {"AMD Radeon RX 9070 XT", GpuSeries::AmdRx7000_9000},
      {"AMD Radeon RX 7600M XT", GpuSeries::AmdRx7000_9000},
      {"AMD Radeon 8060S Graphics", GpuSeries::AmdRx7000_9000},
      {"AMD Radeon 8050S", GpuSeries::AmdRx7000_9000},
      {"AMD Radeon RX 6800", GpuSeries::NotNvidia},
      {"AMD Radeon RX  7900 XTX", GpuSeries::NotNvidia},  // digits must follow "rx " at once
      {"AMD Radeon RX 79000", GpuSeries::NotNvidia},
      {"AMD Radeon RX 99999999999", GpuSeries::NotNvidia},
      {"AMD Radeon(TM) Graphics", GpuSeries::NotNvidia},
      {"AMD Radeon RX7900", GpuSeries::NotNvidia},
      {"Intel(R) UHD Graphics 770", GpuSeries::NotNvidia},
      {"Intel(R) Arc(TM) A770 Graphics", GpuSeries::NotNvidia},
      {"", GpuSeries::NotNvidia},
      // Virtual and remote displays come first, whatever else the name says.
      {"Microsoft Basic Display Adapter", GpuSeries::Unknown},
      {"Parsec Virtual Display Adapter", GpuSeries::Unknown},
      {"NVIDIA GeForce RTX 4090 (Hyper-V)", GpuSeries::Unknown},
  };
  for (const NameCase& c : cases) EXPECT_EQ(classify_gpu(c.name), c.series) << c.name;
}

TEST(ClassifyGpu, RecognisesEveryVirtualDisplayWordIgnoringCase) {
  const char* virtual_names[] = {
      "Microsoft Hyper-V Video",
      "Microsoft Remote Display Adapter",
      "Microsoft Basic Display Adapter",
      "Microsoft Basic Render Driver",
      "VMware SVGA 3D",
      "VirtualBox Graphics Adapter",
      "Parallels Display Adapter (WDDM)",
      "Red Hat VirtIO GPU DOD controller",
      "Red Hat QXL controller",
      "Citrix Indirect Display Adapter",
      "RDPUDD Chained DD",
      "Virtual Monitor Driver",
      "IddSampleDriver Virtual Display",
      "IddCx Adapter",
      "IDD Device",
      "Mridd Display",
      "LuminonCore IDDCx",
      "Parsec Virtual Display Adapter",
      "Sunshine Display",
      "Amyuni USB Mobile Monitor",
      "USB Display Device",
      "DisplayLink USB Device",
  };
  // The names mix case freely, as in IDD Device and IddCx Adapter, so each must match whatever its
  // case.
  for (const char* name : virtual_names) EXPECT_TRUE(is_virtual_adapter(name)) << name;
  // Virtual, Display and USB each fall short alone; the names above pair them with other words.
  for (const char* name :
       {"NVIDIA GeForce RTX 4090", "AMD Radeon RX 7900 XTX", "Intel(R) UHD Graphics", "Virtual", "Display", "USB"}) {
    EXPECT_FALSE(is_virtual_adapter(name)) << name;
  }
}

}  // namespace
}  // namespace corvane
