/*
 * Checks the helpers that build and write the feeder's line-based configuration file. set_cfg_line
 * edits a vector of "key=value" lines in place, and join_cfg_lines turns such a vector into file
 * text. feed_cfg_template_lines produces the full line list from a FeedCfgFill, and write_feed_cfg
 * replaces the file in a game folder. The tests pin the exact key matching rules, the line count
 * and the places of filled values. They also check that a failed write leaves the earlier file in
 * place with nothing else beside it.
 */
#include "reshade_ini/feed_cfg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using Lines = std::vector<std::string>;

// One table row: the lines before the call, the key and value passed to set_cfg_line, and the
// lines expected after it; name labels a failing row.
struct CfgLineCase {
  const char* name;
  Lines before;
  const char* key;
  const char* value;
  Lines after;
};

TEST(SetCfgLine, ReplacesTheFirstLineOfTheKeyOrAppends) {
  const CfgLineCase cases[] = {
      {"replaces in place", {"a=1", "log_frames=3", "b=2"}, "log_frames", "9", {"a=1", "log_frames=9", "b=2"}},
      {"key case ignored, new key text written", {"Log_Frames=3"}, "log_frames", "9", {"log_frames=9"}},
      {"only the first match", {"x=1", "x=2"}, "x", "7", {"x=7", "x=2"}},
      {"a longer key is no match", {"log_detail_every=60"}, "log_detail", "2", {"log_detail_every=60", "log_detail=2"}},
      {"lines are not trimmed", {" log_detail=1"}, "log_detail", "2", {" log_detail=1", "log_detail=2"}},
      {"missing key appended", {"a=1"}, "evaluate_stride", "4", {"a=1", "evaluate_stride=4"}},
      {"empty value", {}, "auto_profile", "", {"auto_profile="}},
  };
  // Each row edits its own copy of the before lines, so rows cannot affect one another.
  for (const auto& c : cases) {
    Lines lines = c.before;
    set_cfg_line(lines, c.key, c.value);
    EXPECT_EQ(lines, c.after) << c.name;
  }
}

TEST(JoinCfgLines, OneLineEndAfterEveryLine) {
  EXPECT_EQ(join_cfg_lines({"a=1", "b="}), "a=1\nb=\n");
  EXPECT_EQ(join_cfg_lines({"", "a=1"}), "\na=1\n");
  // An empty vector still yields one line end, so joined text is never empty.
  EXPECT_EQ(join_cfg_lines({}), "\n");
}

TEST(FeedCfgTemplate, ThirtySevenLinesWithTheFilledValuesInPlace) {
  const FeedCfgFill fill{.work_resolution = 85,
                         .work_upscale = 1,
                         .work_sharpness = 0.35f,
                         .ofa_enabled = true,
                         .ofa_grid = 2,
                         .ofa_perf = 10,
                         .engine_velocity = false,
                         .quality_preset = "low"};
  const Lines lines = feed_cfg_template_lines(fill);
  // Filled values are checked by index, so adding or removing a template line shifts them and
  // fails this test.
  ASSERT_EQ(lines.size(), 37u);
  const std::pair<size_t, const char*> filled[] = {
      {11, "work_resolution=85"}, {12, "work_upscale=1"}, {13, "work_sharpness=0.35"}, {27, "ofa_enabled=1"},
      {28, "ofa_grid=2"},         {29, "ofa_perf=10"},    {30, "engine_velocity=0"},   {34, "quality_preset=low"},
  };
  for (const auto& [index, line] : filled) EXPECT_EQ(lines[index], line) << index;
  EXPECT_EQ(lines.front(), "enabled=1");
  // light_stab_strength is no FeedCfgFill field and keeps its template text with three decimals,
  // while work_sharpness appears as 0.35, exactly as filled.
  EXPECT_EQ(lines[25], "light_stab_strength=0.350");
  EXPECT_EQ(lines.back(), "auto_profile=");
}

TEST(WriteFeedCfg, ReplacesTheFileWholeAndNamesThePathOnFailure) {
  test::TempDir game;
  game.write("ruza5-feed.cfg", "old contents that are longer than the new ones\n");
  ASSERT_TRUE(write_feed_cfg(game.path(), "a=1\n"));
  EXPECT_EQ(test::read_file(game / "ruza5-feed.cfg"), "a=1\n");

  // The disk fills up while the new text is written: the former file stays.
  platform::ScopedFault full(
      platform::FaultPlan::at_path(platform::FaultOp::Write, "ruza5-feed.cfg", platform::InjectedError::DiskFull));
  const auto written = write_feed_cfg(game.path(), "b=2\n");
  ASSERT_FALSE(written);
  // The error chain names the full path being written, followed by the system's message and its
  // error number.
  EXPECT_EQ(written.error().chain_text(),
            "writing " + (game / "ruza5-feed.cfg").string() + ": No space left on device (os error 28)");
  EXPECT_EQ(test::read_file(game / "ruza5-feed.cfg"), "a=1\n");
  // The folder holds only the config file, so the failed write left no temporary or partial file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvane
