/*
 * Writes a Wine system.reg under a scoped prefix and checks what the GPU module reads from it.
 * That covers the display-adapter list, the primary GPU chosen by series rank, the NVIDIA driver
 * version, the physical adapters, the NGX core registration and the skip switch. Each test builds
 * its registry in a WineRegistryFile and writes it with write_system_reg. It then calls the
 * readers, which take no arguments and so read whichever prefix is in scope.
 */
#include "gpu/gpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

using test::display_adapter_key;
using test::ScopedWinePrefix;
using test::WineRegistryFile;

constexpr std::string_view kNvidia = "NVIDIA";
// A Windows path, which read_ngx_core is expected to return unchanged.
constexpr std::string_view kNgxPath = "C:\\ProgramData\\NVIDIA\\NGX\\models";

// One display-adapter entry; an empty provider or version is left out.
void add_adapter(WineRegistryFile& machine, int index, std::string_view name, std::string_view provider = "",
                 std::string_view driver_version = "") {
  // key() selects the entry and the following string() calls write into that same key, so the
  // optional values land beside DriverDesc.
  machine.key(display_adapter_key(index)).string("DriverDesc", name);
  if (!provider.empty()) machine.string("ProviderName", provider);
  if (!driver_version.empty()) machine.string("DriverVersion", driver_version);
}

std::vector<std::string> adapter_names() {
  std::vector<std::string> names;
  for (const DisplayAdapter& adapter : list_display_adapters()) names.push_back(adapter.name);
  return names;
}

TEST(GpuRegistry, SingleRtx4090) {
  ScopedWinePrefix prefix;
  WineRegistryFile machine;
  add_adapter(machine, 0, "NVIDIA GeForce RTX 4090", kNvidia, "32.0.15.6094");
  prefix.write_system_reg(machine);
  EXPECT_EQ(primary_gpu(), (GpuInfo{"NVIDIA GeForce RTX 4090", GpuSeries::Rtx40}));
  // In every case here the version is the last five digits of the third and fourth fields joined:
  // 32.0.15.6094 gives 156094, then 56094, shown as 560.94.
  EXPECT_EQ(nvidia_driver_version(), "560.94");
  EXPECT_EQ(physical_adapter_names(), std::vector<std::string>{"NVIDIA GeForce RTX 4090"});
}

TEST(GpuRegistry, TheRtxCardWinsOverIntegratedGraphicsInEitherOrder) {
  // Both entry orders are tried, so the result rests on series rank and not on which entry comes
  // first.
  for (const bool intel_first : {true, false}) {
    ScopedWinePrefix prefix;
    WineRegistryFile machine;
    add_adapter(machine, intel_first ? 0 : 1, "Intel(R) UHD Graphics 770", "Intel Corporation", "31.0.101.4502");
    add_adapter(machine, intel_first ? 1 : 0, "NVIDIA GeForce RTX 4070", kNvidia, "32.0.15.5222");
    prefix.write_system_reg(machine);
    // The RTX 4070 wins in both orders because its rank 1 beats the Intel card's NotNvidia rank 6.
    EXPECT_EQ(primary_gpu(), (GpuInfo{"NVIDIA GeForce RTX 4070", GpuSeries::Rtx40})) << intel_first;
    EXPECT_EQ(nvidia_driver_version(), "552.22") << intel_first;
    EXPECT_EQ(physical_adapter_names().size(), 2U);
  }
}

TEST(GpuRegistry, CardsWithoutRtxFeatures) {
  struct Machine {
    const char* name;
    const char* provider;
    GpuSeries series;
    std::optional<std::string> driver;
  };
  const Machine machines[] = {
      {"NVIDIA GeForce GTX 1080 Ti", "NVIDIA", GpuSeries::NoTensorCores, "566.36"},
      {"AMD Radeon RX 7900 XTX", "Advanced Micro Devices, Inc.", GpuSeries::AmdRx7000_9000, std::nullopt},
  };
  for (const Machine& m : machines) {
    ScopedWinePrefix prefix;
    WineRegistryFile machine;
    add_adapter(machine, 0, m.name, m.provider, "32.0.15.6636");
    prefix.write_system_reg(machine);
    EXPECT_EQ(primary_gpu(), (GpuInfo{m.name, m.series}));
    // Only the NVIDIA provider yields a version; the AMD card gets none, though its DriverVersion
    // has the same form.
    EXPECT_EQ(nvidia_driver_version(), m.driver) << m.name;
  }
}

TEST(GpuRegistry, VirtualAdaptersAreUnknownAndNotPhysical) {
  ScopedWinePrefix prefix;
  WineRegistryFile machine;
  add_adapter(machine, 0, "Intel(R) Iris(R) Xe Graphics");
  add_adapter(machine, 1, "Parsec Virtual Display Adapter");
  prefix.write_system_reg(machine);
  // Rank 4 (unknown) is preferred over rank 6 (not NVIDIA).
  EXPECT_EQ(primary_gpu(), (GpuInfo{"Parsec Virtual Display Adapter", GpuSeries::Unknown}));
  EXPECT_EQ(physical_adapter_names(), std::vector<std::string>{"Intel(R) Iris(R) Xe Graphics"});

  ScopedWinePrefix only_virtual;
  WineRegistryFile basic;
  add_adapter(basic, 0, "Microsoft Basic Display Adapter");
  only_virtual.write_system_reg(basic);
  EXPECT_EQ(primary_gpu(), (GpuInfo{"Microsoft Basic Display Adapter", GpuSeries::Unknown}));
  // With only a virtual adapter, primary_gpu still reports it while the physical list is empty.
  EXPECT_TRUE(physical_adapter_names().empty());
}

TEST(GpuRegistry, NoAdaptersMeansNothingToReport) {
  ScopedWinePrefix prefix;  // no system.reg at all
  EXPECT_EQ(primary_gpu(), std::nullopt);
  EXPECT_TRUE(list_display_adapters().empty());

  // The class key present, its entries without a usable DriverDesc.
  WineRegistryFile machine;
  // Each key fails for its own reason. They are an empty DriverDesc, a DriverDesc stored as str(2)
  // rather than a plain string, a missing DriverDesc, and a valid DriverDesc under a Properties
  // subkey that is not a numbered entry.
  machine.key(display_adapter_key(0)).string("DriverDesc", "").string("ProviderName", "NVIDIA");
  machine.key(display_adapter_key(1)).raw_value("DriverDesc", R"(str(2):"NVIDIA GeForce RTX 4090")");
  machine.key(display_adapter_key(2)).string("DriverVersion", "32.0.15.6094");
  machine.key(std::string(kDisplayAdapterClassKey) + "\\Properties").string("DriverDesc", "not an entry");
  prefix.write_system_reg(machine);
  EXPECT_TRUE(list_display_adapters().empty());
  EXPECT_EQ(primary_gpu(), std::nullopt);
  EXPECT_EQ(nvidia_driver_version(), std::nullopt);
  EXPECT_TRUE(physical_adapter_names().empty());
}

TEST(GpuRegistry, ReadsEntries0000To0063InSubkeyOrder) {
  ScopedWinePrefix prefix;
  WineRegistryFile machine;
  // Written out of order; 0064 lies beyond the entries that are read.
  add_adapter(machine, 63, "NVIDIA GeForce RTX 4080");
  add_adapter(machine, 64, "NVIDIA GeForce RTX 5090");
  add_adapter(machine, 7, "NVIDIA GeForce RTX 4070");
  // The 511-character name is kept, while the 512-character one is dropped whole rather than cut.
  // Entry 64 is never read, and the list comes back in entry order 7, 10, 63.
  add_adapter(machine, 10, std::string(511, 'x'));  // fills the 512-unit buffer
  add_adapter(machine, 11, std::string(512, 'y'));  // one unit too long
  prefix.write_system_reg(machine);
  EXPECT_EQ(adapter_names(),
            (std::vector<std::string>{"NVIDIA GeForce RTX 4070", std::string(511, 'x'), "NVIDIA GeForce RTX 4080"}));
  // Two RTX 40 cards: the lower entry number wins.
  EXPECT_EQ(primary_gpu(), (GpuInfo{"NVIDIA GeForce RTX 4070", GpuSeries::Rtx40}));
}

TEST(GpuRegistry, ReadsAdaptersBehindWinesCurrentControlSetLink) {
  ScopedWinePrefix prefix;
  WineRegistryFile machine;
  // The adapter exists only under ControlSet001. CurrentControlSet is written as a Wine link key
  // whose SymbolicLinkValue is kept as raw hex(6) data, and the readers are expected to follow it.
  machine.key("System\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000")
      .string("DriverDesc", "NVIDIA GeForce RTX 5080")
      .string("ProviderName", "NVIDIA")
      .string("DriverVersion", "32.0.15.7652");
  machine.key("System\\CurrentControlSet")
      .raw_line("#link")
      .raw_value("SymbolicLinkValue",
                 "hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,61,00,\\\n"
                 "  63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,00,5c,00,\\\n"
                 "  43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00");
  prefix.write_system_reg(machine);
  EXPECT_EQ(primary_gpu(), (GpuInfo{"NVIDIA GeForce RTX 5080", GpuSeries::Rtx50}));
  // The entry reached through the link also supplies the driver version: 32.0.15.7652 gives
  // 576.52.
  EXPECT_EQ(nvidia_driver_version(), "576.52");
}

TEST(GpuRegistry, DriverVersionComesFromTheFirstQualifyingNvidiaEntry) {
  ScopedWinePrefix prefix;
  WineRegistryFile machine;
  add_adapter(machine, 0, "Intel(R) UHD Graphics", "Intel Corporation", "31.0.101.5186");
  // Entries 0 to 4 are each passed over, so entry 5 decides. Its provider differs in case and
  // wording, and its version carries a v prefix and a -beta suffix. It still yields 560.94, and
  // entry 6 is never used.
  add_adapter(machine, 1, "NVIDIA GeForce RTX 4090", "NVIDIA", "31.0.1");               // four digits
  add_adapter(machine, 2, "NVIDIA GeForce RTX 4090", "NVIDIA");                         // no version
  add_adapter(machine, 3, "NVIDIA GeForce RTX 4090", "", "32.0.15.1111");               // no provider
  add_adapter(machine, 4, "NVIDIA GeForce RTX 4090", "NVIDIA", std::string(256, '9'));  // too long
  add_adapter(machine, 5, "NVIDIA GeForce RTX 4090", "nVidia Corporation", "v32.0.15.6094-beta");
  add_adapter(machine, 6, "NVIDIA GeForce RTX 4090", "NVIDIA", "32.0.15.7777");
  prefix.write_system_reg(machine);
  EXPECT_EQ(nvidia_driver_version(), "560.94");
}

TEST(GpuRegistry, NgxCoreRegistration) {
  struct Registration {
    const char* what;
    void (*write)(WineRegistryFile&);
    std::optional<NgxCoreInfo> expected;
  };
  // Installed counts only as a DWORD of 1; text, zero or absence give false. A missing, expandable
  // or unregistered FullPath gives no result at all.
  const Registration cases[] = {
      {"installed", [](WineRegistryFile& m) { m.key(kNgxCoreKey).string("FullPath", kNgxPath).dword("Installed", 1); },
       NgxCoreInfo{std::string(kNgxPath), true}},
      {"not installed",
       [](WineRegistryFile& m) { m.key(kNgxCoreKey).string("FullPath", kNgxPath).dword("Installed", 0); },
       NgxCoreInfo{std::string(kNgxPath), false}},
      {"Installed as text",
       [](WineRegistryFile& m) { m.key(kNgxCoreKey).string("FullPath", kNgxPath).string("Installed", "1"); },
       NgxCoreInfo{std::string(kNgxPath), false}},
      {"Installed missing", [](WineRegistryFile& m) { m.key(kNgxCoreKey).string("FullPath", kNgxPath); },
       NgxCoreInfo{std::string(kNgxPath), false}},
      {"FullPath missing", [](WineRegistryFile& m) { m.key(kNgxCoreKey).dword("Installed", 1); }, std::nullopt},
      {"FullPath expandable",
       [](WineRegistryFile& m) {
         m.key(kNgxCoreKey).raw_value("FullPath", R"(str(2):"%ProgramData%\\NVIDIA")").dword("Installed", 1);
       },
       std::nullopt},
      {"not registered", [](WineRegistryFile& m) { m.key("SOFTWARE\\NVIDIA Corporation\\Global"); }, std::nullopt},
  };
  for (const Registration& c : cases) {
    ScopedWinePrefix prefix;
    WineRegistryFile machine;
    c.write(machine);
    prefix.write_system_reg(machine);
    EXPECT_EQ(read_ngx_core(), c.expected) << c.what;
  }
}

TEST(GpuRegistry, SkipSwitchCountsWhenSetToAnything) {
  {
    // A nullptr value removes the variable for this block only.
    test::ScopedEnv unset(std::string(kSkipGpuCheckVariable), nullptr);
    EXPECT_FALSE(gpu_check_skipped());
  }
  // Even an empty value or "0" counts, so only an unset variable leaves the check on.
  for (const char* value : {"", "0", "1"}) {
    test::ScopedEnv set(std::string(kSkipGpuCheckVariable), value);
    EXPECT_TRUE(gpu_check_skipped()) << value;
  }
}

}  // namespace
}  // namespace corvane
