// Feeds arbitrary bytes to the PE readers, in memory and through a file, and
// checks that both paths agree. Any out-of-bounds read trips the sanitizers.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "game/pe_imports.h"
#include "game/pe_reader.h"
#include "platform/files.h"

namespace {

// One file per fuzzing process, removed when the process ends.
struct ScratchFile {
  std::filesystem::path path =
      corvane::platform::temp_directory() / ("corvane-pe-fuzz-" + std::to_string(::getpid()) + ".exe");
  ~ScratchFile() { (void)corvane::platform::remove_file(path); }
};

const std::filesystem::path& scratch_file() {
  static const ScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  (void)validate_pe_head(bytes);
  const auto head = pe_head_from_bytes(bytes);
  std::vector<std::string> imports;
  if (head) {
    imports = imported_dlls_in_head(*head);
    (void)d3d9_function_names_in_head(*head);
    (void)api_from_imports(imports);
  }
  const bool really_used = d3d9_really_used_in_bytes(bytes);

  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  (void)exe_bitness(scratch_file());
  if (read_pe_head(scratch_file()) != head) __builtin_trap();
  if (pe_imported_dlls(scratch_file()) != imports) __builtin_trap();
  if (d3d9_really_used(scratch_file()) != really_used) __builtin_trap();
  return 0;
}
