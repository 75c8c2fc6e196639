// The archives assembled byte by byte, apart from the libzip-written ones so
// that programs without the test framework can build them too.
#include "support/zip_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

void put_le(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

uint32_t crc32_of(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string assemble_zip(const std::vector<RawMember>& members, const RawArchiveOptions& options) {
  // Offsets in the records count from the archive's first byte unless the
  // archive pretends, like a self-extractor, that they count from the file's.
  const uint64_t base = options.offsets_from_file_start ? options.prefix.size() : 0;
  const uint32_t kSaturated32 = 0xFFFFFFFFu;
  std::string body;
  std::string central;
  for (const RawMember& member : members) {
    const uint64_t local_offset = base + body.size();
    const uint64_t size = member.declared_size.value_or(member.data.size());
    const uint64_t compressed = member.data.size();
    const uint32_t crc = member.crc.value_or(crc32_of(member.data));
    const uint16_t version = options.zip64 ? 45 : 20;

    // Local header; in ZIP64 form the sizes live in the extra field.
    put_le(body, 0x04034b50, 4);
    put_le(body, version, 2);
    put_le(body, 0, 2);  // flags
    put_le(body, 0, 2);  // stored
    put_le(body, 0, 4);  // time and date
    put_le(body, crc, 4);
    put_le(body, options.zip64 ? kSaturated32 : compressed, 4);
    put_le(body, options.zip64 ? kSaturated32 : size, 4);
    put_le(body, member.name.size(), 2);
    put_le(body, options.zip64 ? 20 : 0, 2);
    body += member.name;
    if (options.zip64) {
      put_le(body, 0x0001, 2);
      put_le(body, 16, 2);
      put_le(body, size, 8);
      put_le(body, compressed, 8);
    }
    body += member.data;

    put_le(central, 0x02014b50, 4);
    put_le(central, (3 << 8) | version, 2);  // made by Unix
    put_le(central, version, 2);
    put_le(central, 0, 2);
    put_le(central, 0, 2);
    put_le(central, 0, 4);
    put_le(central, crc, 4);
    put_le(central, options.zip64 ? kSaturated32 : compressed, 4);
    put_le(central, options.zip64 ? kSaturated32 : size, 4);
    put_le(central, member.name.size(), 2);
    put_le(central, options.zip64 ? 28 : 0, 2);
    put_le(central, 0, 2);  // comment
    put_le(central, 0, 2);  // disk
    put_le(central, 0, 2);  // internal attributes
    put_le(central, member.external_attributes, 4);
    put_le(central, options.zip64 ? kSaturated32 : local_offset, 4);
    central += member.name;
    if (options.zip64) {
      put_le(central, 0x0001, 2);
      put_le(central, 24, 2);
      put_le(central, size, 8);
      put_le(central, compressed, 8);
      put_le(central, local_offset, 8);
    }
  }

  const uint64_t cd_offset = base + body.size();
  std::string tail;
  if (options.zip64) {
    const uint64_t record_offset = cd_offset + central.size();
    put_le(tail, 0x06064b50, 4);
    put_le(tail, 44, 8);  // record size after this field
    put_le(tail, (3 << 8) | 45, 2);
    put_le(tail, 45, 2);
    put_le(tail, 0, 4);
    put_le(tail, 0, 4);
    put_le(tail, members.size(), 8);
    put_le(tail, members.size(), 8);
    put_le(tail, central.size(), 8);
    put_le(tail, cd_offset, 8);
    put_le(tail, 0x07064b50, 4);  // locator
    put_le(tail, 0, 4);
    put_le(tail, record_offset, 8);
    put_le(tail, 1, 4);
  }
  put_le(tail, 0x06054b50, 4);
  put_le(tail, 0, 2);
  put_le(tail, 0, 2);
  put_le(tail, options.zip64 ? 0xFFFF : members.size(), 2);
  put_le(tail, options.zip64 ? 0xFFFF : members.size(), 2);
  put_le(tail, options.zip64 ? kSaturated32 : central.size(), 4);
  put_le(tail, options.zip64 ? kSaturated32 : cd_offset, 4);
  put_le(tail, 0, 2);
  return options.prefix + body + central + tail;
}

std::string exe_stub() {
  std::string stub("MZ\x90\x00\x03\x00\x00\x00", 8);
  stub.resize(512, '\0');
  stub.replace(64, 39, "This program cannot be run in DOS mode.");
  return stub;
}

}  // namespace corvane::test
