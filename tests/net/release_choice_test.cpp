/*
 * Tests how a release is chosen from GitHub release JSON and from scraped tags.
 * pick_release_by_prefix walks a JSON release list, skips entries whose tag, assets or URL are
 * malformed, and returns the newest qualifying tag with its first asset. next_release_tag turns
 * one scraped tag into a ReleaseRecord keyed by parse_version_key, and newest_release ranks such
 * records. The helpers release, asset and records build those inputs.
 */
#include "net/release_choice.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

// `assets` is spelled json::array(...): a braced list of one json value is
// that value itself under some compilers, an array of it under others.
json release(const json& tag, json assets) { return json{{"tag_name", tag}, {"assets", std::move(assets)}}; }

// Every asset has the same name, so only the URL tells assets apart in the expectations.
json asset(const json& url) { return json{{"name", "x.zip"}, {"browser_download_url", url}}; }

// The list is not in version order, so 4.70 has to beat the earlier-listed 4.7 by its key. The
// malformed entries near the end carry higher numbers than any valid one, so they would win if
// they were not skipped.
const json kAddonReleases = json::array({
    release("renodx-ruza5-4.7", json::array({asset("https://h/4.7.zip")})),
    release("renodx-ruza5-5.0-beta1", json::array({asset("https://h/5.0b.zip")})),
    release("renodx-ruza5-4.70", json::array({asset("https://h/4.70.zip"), asset("https://h/4.70-second.zip")})),
    release("renodx-ruza5-latest", json::array({asset("https://h/latest.zip")})),  // no digit after the prefix
    release("renodx-ruza5-9.0", json::array()),                                    // no assets
    release("renodx-ruza5-9.1", json::array({asset(91)})),                         // URL not text
    release(9.2, json::array({asset("https://h/9.2.zip")})),                       // tag not text
    release("other-9.3", json::array({asset("https://h/other.zip")})),
    json("not a release"),
});

// Without pre-releases the beta is left out and 4.70 wins over 4.7, taking the first of its two
// assets. With pre-releases allowed the beta wins. The "latest" tag has no digit after the prefix
// and is skipped in both calls.
TEST(PickReleaseByPrefix, TakesTheNewestQualifyingReleaseAndItsFirstAsset) {
  auto stable = pick_release_by_prefix(kAddonReleases, "renodx-ruza5-", false);
  ASSERT_TRUE(stable) << stable.error().chain_text();
  EXPECT_EQ(*stable, (ChosenRelease{"renodx-ruza5-4.70", "https://h/4.70.zip"}));

  auto any = pick_release_by_prefix(kAddonReleases, "renodx-ruza5-", true);
  ASSERT_TRUE(any) << any.error().chain_text();
  EXPECT_EQ(*any, (ChosenRelease{"renodx-ruza5-5.0-beta1", "https://h/5.0b.zip"}));
}

TEST(PickReleaseByPrefix, NothingQualifies) {
  // A JSON object and an empty array give the same error as a list that holds no matching prefix.
  for (const json& releases : {kAddonReleases, json::object(), json::array()}) {
    auto none = pick_release_by_prefix(releases, "dlssg-", true);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain_text(), "no release with tag prefix 'dlssg-' found");
  }
}

TEST(NextReleaseTag, FiltersScrapedTags) {
  struct Case {
    const char* tag;
    bool allow_prerelease;
    bool taken;
  };
  // The rows show that the tag must go on with a digit after the prefix, and that a suffix such as
  // "-rc1" or "ALPHA" is refused when pre-releases are not allowed.
  const Case cases[] = {
      {"dlssnr-310.8", false, true},    {"dlssnr-v310", false, false},  {"dlssnr-", true, false},
      {"dlssnr-311-rc1", false, false}, {"dlssnr-311-rc1", true, true}, {"dlssnr-2ALPHA", false, false},
  };
  for (const Case& c : cases) {
    auto record = next_release_tag(c.tag, "dlssnr-", c.allow_prerelease);
    EXPECT_EQ(record.has_value(), c.taken) << c.tag;
    if (record) {
      EXPECT_EQ(record->tag, c.tag);
      EXPECT_TRUE(record->url.empty());
      // A taken record has no URL yet, and its key is parse_version_key of the full tag text.
      EXPECT_EQ(record->key, parse_version_key(c.tag, 7));
    }
  }
}

// The result is dereferenced without a check, so every tag passed in must qualify under the prefix
// with pre-releases allowed.
std::vector<ReleaseRecord> records(std::string_view prefix, std::initializer_list<const char*> tags) {
  std::vector<ReleaseRecord> out;
  for (const char* tag : tags) out.push_back(*next_release_tag(tag, prefix, true));
  return out;
}

// Among the model-prefix tags, a ".RQ" build outranks a higher plain version (310.8.RQ-v2 beats
// 310.9), and the later revision wins between RQ builds.
TEST(NewestRelease, FerrowBuildsWinAmongModelTags) {
  struct Case {
    std::vector<ReleaseRecord> candidates;
    const char* newest;
  };
  const Case cases[] = {
      {records("dlssnr-", {"dlssnr-310.9", "dlssnr-310.8.RQ-v2", "dlssnr-310.8.RQ-v1"}), "dlssnr-310.8.RQ-v2"},
      {records("dlssnr-", {"dlssnr-310.9", "dlssnr-310.8"}), "dlssnr-310.9"},
      // ".RQ" outside the model series changes nothing.
      {records("dlssg-", {"dlssg-2.0", "dlssg-1.0.RQ"}), "dlssg-2.0"},
      // Equal keys: the tag text breaks the tie.
      {records("v", {"v4.070", "v4.70"}), "v4.70"},
  };
  for (const Case& c : cases) EXPECT_EQ(newest_release(c.candidates).tag, c.newest) << c.newest;
}

// Keys are written out directly here, so the RQ preference is seen to follow the ".RQ" tag text on
// any prefix. other-999.RQ beats dlssnr-1000 although its number is lower, and beats
// dlssnr-310.1.RQ because 999 is higher.
TEST(NewestRelease, TheRqRestrictionKeepsRqTagsOfAnyPrefix) {
  const std::vector<ReleaseRecord> mixed = {
      {VersionKey{{310, 1}, true, {}}, "dlssnr-310.1.RQ", "https://h/a.zip"},
      {VersionKey{{1000}, true, {}}, "dlssnr-1000", "https://h/b.zip"},
      {VersionKey{{999}, true, {}}, "other-999.RQ", "https://h/c.zip"},
  };
  EXPECT_EQ(newest_release(mixed), (ChosenRelease{"other-999.RQ", "https://h/c.zip"}));
}

}  // namespace
}  // namespace corvane
