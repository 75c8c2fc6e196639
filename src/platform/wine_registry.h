// wine_registry.h — Wine's text registry files (system.reg, user.reg): one
// pass over a file's lines that reports its sections, values and links to a
// sink, and the read-only key tree (case-insensitive names, symbolic links)
// built from a whole file. Pure parsing: the registry service passes over
// files through it off Windows, and it is fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::wine {

// Registry value types as Windows numbers them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;

// Windows refuses keys nested deeper than this; deeper sections are damaged.
inline constexpr size_t kMaxKeyDepth = 512;

struct RegValue {
  std::string name;  // UTF-8, as written ("" for the default value "@")
  uint32_t type = 0;
  // The stored bytes; text values are UTF-16LE with their terminating unit,
  // as the Windows registry holds them.
  std::string data;
  // Longer than the pass kept (ScanLimits): `data` is then empty.
  bool oversized = false;
};

struct RegKey {
  std::string name;                                        // UTF-8, as written
  bool is_link = false;                                    // "#link": the key redirects through SymbolicLinkValue
  std::map<std::string, RegValue> values;                  // by ASCII-lowercased name
  std::map<std::string, std::unique_ptr<RegKey>> subkeys;  // by ASCII-lowercased name

  const RegValue* value(std::string_view name) const;
  const RegKey* subkey(std::string_view name) const;
};

struct RegHive {
  // The hive's absolute name from the file header, e.g. "\Registry\Machine";
  // link targets inside the hive start with it. Empty when unknown.
  std::string root_path;
  RegKey root;

  // The key at a backslash-separated path below the root (names compared
  // ignoring ASCII case, links followed); nullptr when there is none.
  const RegKey* find(std::string_view path) const;
};

// The lines of a registry file as Wine's reader takes them: split at "\n",
// one trailing "\r" dropped, cut at a NUL byte. A line stays valid until the
// next call.
class RegLineSource {
 public:
  virtual ~RegLineSource() = default;
  virtual bool next(std::string_view& line) = 0;
  // The source could not be read to its end: what it gave is not the file.
  virtual bool failed() const { return false; }
};

// The lines of a text held whole.
class TextLines : public RegLineSource {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) override;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The lines of a file read in pieces, holding one line at a time: a line
// longer than `max_line` bytes is cut to its first `max_line` bytes.
class PieceLines : public RegLineSource {
 public:
  // Reads up to `size` bytes into `out`: the count, 0 at the end, none on failure.
  using Read = std::function<std::optional<size_t>(char* out, size_t size)>;
  PieceLines(Read read, size_t max_line, size_t piece_bytes = 1 << 20);
  bool next(std::string_view& line) override;
  bool failed() const override { return failed_; }

 private:
  bool fill();  // appends one piece; false at the end or on failure

  Read read_;
  size_t max_line_;
  size_t piece_bytes_;
  std::string piece_;   // what one read brings
  std::string buffer_;  // bytes read and not yet handed out start at pos_
  size_t pos_ = 0;
  std::string cut_line_;  // the kept start of an over-long line
  bool end_ = false;
  bool failed_ = false;
};

// What one pass over a file reports, in file order.
class RegScanSink {
 public:
  virtual ~RegScanSink() = default;
  // The hive's name from the comment before the first section.
  virtual void root_path(std::string path) = 0;
  // A section "[path]" by its names as written (empty names dropped):
  // whether its values and "#link" line are wanted. Damaged section lines
  // are not reported; the values after them go nowhere.
  virtual bool section(const std::vector<std::string_view>& names) = 0;
  // A value, or the "#link" line, of the last wanted section.
  virtual void value(RegValue&& value) = 0;
  virtual void link() = 0;
};

struct ScanLimits {
  // A value whose data is longer is reported as oversized, without data.
  size_t max_value_bytes = SIZE_MAX;
};

// One pass over a file's lines. A file without Wine's header reports nothing;
// a damaged section line drops that section's values, a damaged value only
// itself.
void scan_wine_registry(RegLineSource& lines, RegScanSink& sink, const ScanLimits& limits = {});

// The names of a backslash-separated path, empty names dropped.
std::vector<std::string_view> split_key_path(std::string_view path);

// The link target a "SymbolicLinkValue" names, as a path below the hive's
// root (`root_path`): none when it is no REG_LINK value or points into
// another hive.
std::optional<std::string> link_target_below_root(const RegValue& link, std::string_view root_path);

// Windows stops following a chain of links after this many.
inline constexpr size_t kMaxLinkHops = 16;

// The name of the value that holds a link key's target.
inline constexpr std::string_view kLinkValueName = "SymbolicLinkValue";

// Parses a whole file. A file without Wine's header is an empty hive; a
// damaged key line drops that section's values, a damaged value only itself.
RegHive parse_wine_registry(std::string_view text);

// ASCII-lowercased copy: how key and value names are compared.
std::string fold_name(std::string_view name);

// The UTF-16LE units of stored bytes (an odd last byte is dropped).
std::u16string utf16le_units(std::string_view bytes);

}  // namespace corvane::platform::wine
