// version_order.h — the sort key of a release tag (its version numbers and
// pre-release part), the total order over keys and release candidates, and
// the tag tests (pre-release, Ferrow ".RQ" build) that choosing a release needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct VersionKey {
  std::vector<uint64_t> numbers;  // digit runs before the pre-release marker
  bool stable = true;             // no pre-release marker
  std::vector<uint64_t> pre;      // digit runs from the marker on; empty when stable

  bool operator==(const VersionKey&) const = default;
};

// A release candidate; `url` is the first asset's address when the candidate
// came from the GitHub API, empty when it was scraped from release pages.
struct ReleaseRecord {
  VersionKey key;
  std::string tag;
  std::string url;

  bool operator==(const ReleaseRecord&) const = default;
};

// A scraped tag with its key.
struct TaggedVersion {
  VersionKey key;
  std::string tag;

  bool operator==(const TaggedVersion&) const = default;
};

// Searched as plain substrings of the ASCII-lower-cased text.
inline constexpr std::array<std::string_view, 4> PRERELEASE_MARKERS = {"-rc", "beta", "alpha", "-pre"};

// The text contains one of PRERELEASE_MARKERS, ASCII case ignored.
bool is_prerelease_tag(std::string_view text);

// Every run of decimal digits in order, as numbers; runs above UINT64_MAX or
// holding a digit that is not ASCII are skipped.
std::vector<uint64_t> digit_numbers(std::string_view text);

// The key of the part of `tag` after its first `prefix_length` bytes.
VersionKey parse_version_key(std::string_view tag, size_t prefix_length);

// Numbers first (a proper prefix is less), then pre-release below stable,
// then the pre-release numbers.
bool version_key_less(const VersionKey& a, const VersionKey& b);

// Key, then tag by unsigned byte order, then URL.
bool release_record_less(const ReleaseRecord& a, const ReleaseRecord& b);

// Key, then tag by unsigned byte order.
bool release_tag_less(const TaggedVersion& a, const TaggedVersion& b);

// Ascending stable sorts by the orders above; the greatest ends up last.
void sort_release_records(std::vector<ReleaseRecord>& records);
void sort_tagged_versions(std::vector<TaggedVersion>& versions);

// The tag names a Ferrow build of a model release (contains ".RQ", case-sensitive).
bool is_rq_tag(std::string_view tag);

}  // namespace corvane
