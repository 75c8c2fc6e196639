#include "core/version_order.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "util/ascii_case.h"

namespace corvane {
namespace {

// Lexicographic over unsigned values; a proper prefix is less.
bool numbers_less(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

bool is_prerelease_tag(std::string_view text) {
  const std::string lower = util::ascii_lowercase(text);
  return std::any_of(PRERELEASE_MARKERS.begin(), PRERELEASE_MARKERS.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::vector<uint64_t> digit_numbers(std::string_view text) {
  // Runs of decimal digits of any script: a run holding a non-ASCII digit
  // does not convert below and is skipped whole, not split around it.
  const RE2 digits("(\\p{Nd}+)", RE2::Quiet);
  std::vector<uint64_t> numbers;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece run;
  while (RE2::FindAndConsume(&input, digits, &run)) {
    uint64_t value = 0;
    const char* end = run.data() + run.size();
    auto [stop, ec] = std::from_chars(run.data(), end, value);
    if (ec == std::errc() && stop == end) numbers.push_back(value);
  }
  return numbers;
}

VersionKey parse_version_key(std::string_view tag, size_t prefix_length) {
  const std::string_view rest = tag.substr(std::min(prefix_length, tag.size()));
  VersionKey key;
  if (!is_prerelease_tag(rest)) {
    key.numbers = digit_numbers(rest);
    return key;
  }
  // The earliest marker in the text wins, whatever its place in the list.
  const std::string lower = util::ascii_lowercase(rest);
  size_t cut = std::string::npos;
  for (std::string_view marker : PRERELEASE_MARKERS) cut = std::min(cut, lower.find(marker));
  key.numbers = digit_numbers(rest.substr(0, cut));
  key.stable = false;
  key.pre = digit_numbers(rest.substr(cut));
  return key;
}

bool version_key_less(const VersionKey& a, const VersionKey& b) {
  if (a.numbers != b.numbers) return numbers_less(a.numbers, b.numbers);
  if (a.stable != b.stable) return !a.stable;
  return numbers_less(a.pre, b.pre);
}

// std::string_view compares through char_traits<char>, which orders bytes as
// unsigned char, so "é" (0xC3...) sorts after every ASCII text.
bool release_record_less(const ReleaseRecord& a, const ReleaseRecord& b) {
  if (version_key_less(a.key, b.key)) return true;
  if (version_key_less(b.key, a.key)) return false;
  if (a.tag != b.tag) return std::string_view(a.tag) < std::string_view(b.tag);
  return std::string_view(a.url) < std::string_view(b.url);
}

bool release_tag_less(const TaggedVersion& a, const TaggedVersion& b) {
  if (version_key_less(a.key, b.key)) return true;
  if (version_key_less(b.key, a.key)) return false;
  return std::string_view(a.tag) < std::string_view(b.tag);
}

void sort_release_records(std::vector<ReleaseRecord>& records) {
  std::stable_sort(records.begin(), records.end(), release_record_less);
}

void sort_tagged_versions(std::vector<TaggedVersion>& versions) {
  std::stable_sort(versions.begin(), versions.end(), release_tag_less);
}

bool is_rq_tag(std::string_view tag) { return tag.find(".RQ") != std::string_view::npos; }

}  // namespace corvane
