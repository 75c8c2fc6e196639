// Arbitrary bytes as an archive file: opening, listing, exact lookups, reading
// every member and extracting small ones must fail cleanly, never crash, and a
// failed extraction must leave no temporary file behind.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/extract.h"
#include "net/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// Bounds the work per input: a small file can declare huge, highly
// compressed members.
constexpr uint64_t kReadBudget = 1 << 20;
constexpr uint64_t kExtractLimit = 64 << 10;

// Never destroyed, so the exit handler that removes it can still read it.
const fs::path& work_folder() {
  static const fs::path* const folder = [] {
    // Extraction flushes every file; on a memory file system that costs nothing.
    const fs::path root = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    auto* path = new fs::path(root / ("zip_open_fuzz-" + std::to_string(::getpid())));
    fs::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(work_folder(), ignored);
    });
    return path;
  }();
  return *folder;
}

void read_all(const corvane::ZipArchive& archive, const corvane::ZipMember& member, uint64_t& budget) {
  auto reader = archive.open_member(member);
  if (!reader) return;
  std::array<char, 4096> buffer;
  while (budget > 0) {
    auto got = reader->read(buffer);
    if (!got || *got == 0) return;
    budget -= std::min<uint64_t>(budget, *got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path archive_path = work_folder() / "input.zip";
  {
    std::ofstream out(archive_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto archive = corvane::ZipArchive::open(archive_path);
  if (!archive) return 0;

  uint64_t budget = kReadBudget;
  const fs::path destination = work_folder() / "out" / "member.bin";
  for (const corvane::ZipMember& member : archive->members()) {
    auto found = archive->find(member.name);
    if (!found || (*found)->name != member.name || (*found)->index > member.index) std::abort();
    read_all(*archive, member, budget);

    // Duplicate names reach the first member listed under that name.
    const uint64_t size = (*found)->size;
    if (size > kExtractLimit) continue;
    std::error_code ignored;
    fs::remove(destination, ignored);
    auto extracted = corvane::extract_zip_member(*archive, member.name, destination);
    if (fs::exists(corvane::extraction_temp_path(destination))) std::abort();
    if (extracted && fs::file_size(destination) != size) std::abort();
    if (extracted && !corvane::member_matches_file(*archive, member.name, destination)) std::abort();
  }
  return 0;
}
