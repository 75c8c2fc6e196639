#include "core/version_order.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Numbers = std::vector<uint64_t>;

struct KeyCase {
  const char* tag;
  size_t prefix_length;
  Numbers numbers;
  bool stable;
  Numbers pre;
};

const KeyCase kKeys[] = {
    {"renodx-ruza5-4.70", 13, {4, 70}, true, {}},
    {"renodx-ruza5-4.7", 13, {4, 7}, true, {}},
    {"v1.2.0-rc.1", 1, {1, 2, 0}, false, {1}},
    {"v2.0-Beta3-pre1", 1, {2, 0}, false, {3, 1}},  // earliest marker wins, not first listed
    {"v2.0-pre1-beta3", 1, {2, 0}, false, {1, 3}},
    {"dlssnr-310.8.RQ-v2", 7, {310, 8, 2}, true, {}},
    {"renodx-ruza5-", 13, {}, true, {}},               // tag is exactly its prefix
    {"v1", 9, {}, true, {}},                           // prefix longer than the tag
    {"v99999999999999999999999.1", 1, {1}, true, {}},  // overflowing run skipped
    {"v18446744073709551615.1", 1, {18446744073709551615ULL, 1}, true, {}},
    {"v18446744073709551616.1", 1, {1}, true, {}},
    {"v007.1", 1, {7, 1}, true, {}},
    {"ALPHAbet 2", 0, {}, false, {2}},
    {"1.0 prebeta", 0, {1, 0}, false, {}},  // through "beta"; "-pre" needs its hyphen
    {"1.0rc1", 0, {1, 0, 1}, true, {}},     // "-rc" needs its hyphen
    {"v1.0-RC2", 1, {1, 0}, false, {2}},
    {"v1.\xd9\xa3.2", 1, {1, 2}, true, {}},  // a run of Arabic-Indic digits is skipped
    {"v1\xd9\xa3"
     "2.5",
     1,
     {5},
     true,
     {}},                                // a run mixing in a non-ASCII digit is skipped whole
    {"x-rcv1.2", 0, {}, false, {1, 2}},  // prefix not skipped: marker before the digits
};

TEST(VersionKey, ParsesTagsAfterTheirPrefix) {
  for (const auto& c : kKeys) {
    const VersionKey key = parse_version_key(c.tag, c.prefix_length);
    EXPECT_EQ(key.numbers, c.numbers) << c.tag;
    EXPECT_EQ(key.stable, c.stable) << c.tag;
    EXPECT_EQ(key.pre, c.pre) << c.tag;
  }
}

TEST(VersionKey, PrereleaseMarkersMatchAnywhereInAnyCase) {
  struct Case {
    const char* text;
    bool pre;
  };
  const Case cases[] = {{"1.0-rc1", true},  {"1.0-RC1", true}, {"1.0rc1", false},
                        {"ALPHAbet", true}, {"prebeta", true}, {"1.0-Preview", true},
                        {"1.0pre", false},  {"gamma", false},  {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_prerelease_tag(c.text), c.pre) << c.text;
}

TEST(VersionKey, RqTagIsCaseSensitive) {
  EXPECT_TRUE(is_rq_tag("dlssnr-310.8.RQ-v2"));
  EXPECT_FALSE(is_rq_tag("dlssnr-310.8.rq-v2"));
  EXPECT_FALSE(is_rq_tag("dlssnr-310.8-RQ"));
}

// Each row: the first tag sorts strictly below the second (both with prefix "v").
TEST(VersionKey, OrdersKeys) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"v4.7", "v4.70"},
      {"v1.2", "v1.2.0"},
      {"v1.2.0-rc1", "v1.2.0"},
      {"v1.2.0-rc1", "v1.2.0-rc2"},
      {"v1.2.0-rc", "v1.2.0-rc1"},
      {"v1.9", "v1.10"},
      {"v", "v0"},
      {"v2.0-beta", "v2.0.1-alpha"},
      {"v9", "v10-alpha"},
  };
  for (const auto& c : cases) {
    const VersionKey a = parse_version_key(c.lower, 1);
    const VersionKey b = parse_version_key(c.higher, 1);
    EXPECT_TRUE(version_key_less(a, b)) << c.lower << " < " << c.higher;
    EXPECT_FALSE(version_key_less(b, a)) << c.higher << " !< " << c.lower;
  }
  const VersionKey same = parse_version_key("v4.070", 1);
  EXPECT_FALSE(version_key_less(same, parse_version_key("v4.70", 1)));
  EXPECT_FALSE(version_key_less(parse_version_key("v4.70", 1), same));
}

ReleaseRecord record(const char* tag, const char* url = "") {
  return ReleaseRecord{parse_version_key(tag, 1), tag, url};
}

TEST(ReleaseRecord, SortBreaksTiesByTagThenUrl) {
  std::vector<ReleaseRecord> records = {
      record("v4.70", "https://b"), record("v4.070"), record("v1.2.0"), record("v1.2.0-rc1"),
      record("v4.70", "https://a"), record("v"),      record("v1.2"),
  };
  sort_release_records(records);
  std::vector<std::string> order;
  for (const auto& r : records) order.push_back(r.tag + "|" + r.url);
  const std::vector<std::string> expected = {"v|",      "v1.2|",           "v1.2.0-rc1|",    "v1.2.0|",
                                             "v4.070|", "v4.70|https://a", "v4.70|https://b"};
  EXPECT_EQ(order, expected);
}

TEST(ReleaseRecord, TagTieUsesUnsignedByteOrder) {
  // Both keys are [1]; 0xC3 must sort above ASCII, as unsigned bytes do.
  TaggedVersion ascii{parse_version_key("v1a", 1), "v1a"};
  TaggedVersion high{parse_version_key("v1\xc3\xa9", 1), "v1\xc3\xa9"};
  EXPECT_TRUE(release_tag_less(ascii, high));
  EXPECT_FALSE(release_tag_less(high, ascii));

  std::vector<TaggedVersion> tags = {high, {parse_version_key("v2", 1), "v2"}, ascii};
  sort_tagged_versions(tags);
  EXPECT_EQ(tags.back().tag, "v2");
  EXPECT_EQ(tags.front().tag, "v1a");
}

}  // namespace
}  // namespace corvane
