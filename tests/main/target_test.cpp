/*
 * Tests how a target path becomes one game executable, and how the same path is listed for the
 * "executables" answer. Each test writes PE images with PeWriter into a temporary folder.
 * settle_executable returns the chosen exe and its folder, or an error. list_executables returns
 * JSON with the ranked candidate paths. The two differ for a launcher stub, a Store copy whose
 * folders refuse writes, and a path that is not valid UTF-8.
 */
#include "main/target.h"

#include <gtest/gtest.h>

#include "game/write_probe.h"
#include "platform/fault_injection.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeWriter;
using test::TempDir;

// Writes the image followed by `padding` zero bytes, which only make the file larger. It returns
// the path so the call can initialise a field or a constant.
fs::path exe(const PeWriter& writer, const fs::path& path, size_t padding = 0) {
  test::write_file(path, writer.bytes() + std::string(padding, '\0'));
  return path;
}

// A launcher stub beside an Unreal shipping executable.
struct StubGame {
  // Fields initialise in declaration order, so `dir` must stay first because root, stub and
  // shipping are all built from it. All three files exist as soon as the object does.
  TempDir dir;
  fs::path root = dir / "Saga";
  fs::path stub = exe(PeWriter::pe32(), root / "Saga.exe");
  fs::path shipping = exe(PeWriter::pe32_plus(), root / "Saga" / "Binaries" / "Win64" / "Saga-Win64-Shipping.exe");
};

TEST(SettleExecutable, FileTargetIsUsedWithoutAScan) {
  StubGame game;
  const auto settled = settle_executable(game.stub);
  ASSERT_TRUE(settled) << settled.error().chain_text();
  EXPECT_EQ(settled->exe, game.stub);
  EXPECT_EQ(settled->folder, game.root);

  // The same target for "executables" goes through the resolution.
  const auto listed = list_executables(game.stub);
  ASSERT_TRUE(listed);
  // Listing the stub file still finds the shipping executable below it and ranks it first, whereas
  // a lone file lists nothing.
  EXPECT_EQ(*listed, (nlohmann::json{{"executables", {game.shipping.string(), game.stub.string()}}}));
}

TEST(SettleExecutable, FolderTargetTakesTheBestCandidateCanonically) {
  StubGame game;
  fs::create_directory_symlink(game.root, game.dir / "link");
  // The expected paths are the real ones under root, so the link, the "." and the trailing empty
  // component must all be resolved away.
  const auto settled = settle_executable(game.dir / "link" / "." / "");
  ASSERT_TRUE(settled) << settled.error().chain_text();
  EXPECT_EQ(settled->exe, game.shipping);
  EXPECT_EQ(settled->folder, game.shipping.parent_path());
}

TEST(SettleExecutable, PassesResolutionErrorsUp) {
  TempDir dir;
  const auto missing = settle_executable(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "not found: " + (dir / "absent").string());

  // A Store copy whose folders refuse writes: refused for installs, listed for "executables".
  dir.write("Store/MicrosoftGame.config", "");
  const fs::path helper = exe(PeWriter::pe32_plus(), dir / "Store" / "gamelaunchhelper.exe");
  // While `refusal` lives, every write at any path fails as access denied, so the Store folders
  // look unwritable during settling.
  platform::ScopedFault refusal(
      platform::FaultPlan::at_every_path(platform::FaultOp::Write, "*", platform::InjectedError::AccessDenied));
  const auto refused = settle_executable(dir / "Store");
  ASSERT_FALSE(refused);
  // rfind at position 0 checks only that the message starts with this prefix; the text after it is
  // not pinned.
  EXPECT_EQ(refused.error().message().rfind("Game Pass / Microsoft Store copy (" + (dir / "Store").string() + "): ", 0),
            0u);
  const auto listed = list_executables(dir / "Store");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (nlohmann::json{{"executables", {helper.string()}}}));
}

TEST(ListExecutables, RanksAFolderAndListsNothingForALoneFile) {
  TempDir dir;
  // The padding makes Big.exe the larger of two otherwise identical images, and the listing puts
  // it first.
  const fs::path big = exe(PeWriter::pe32_plus(), dir / "Pack" / "Big.exe", 4096);
  const fs::path small = exe(PeWriter::pe32_plus(), dir / "Pack" / "Small.exe");
  const auto listed = list_executables(dir / "Pack");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->dump(), nlohmann::json({{"executables", {big.string(), small.string()}}}).dump());
  const auto lone = list_executables(small);
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->dump(), R"({"executables":[]})");
}

TEST(ListExecutables, LeavesOutPathsThatAreNotUnicode) {
  TempDir dir;
  // The \xFF byte is not valid UTF-8. The padding makes this file the best candidate, so settling
  // picks a path it cannot report.
  const fs::path odd = exe(PeWriter::pe32_plus(), dir / "Pack" / "Odd\xFF.exe", 4096);
  const fs::path plain = exe(PeWriter::pe32_plus(), dir / "Pack" / "Plain.exe");
  const auto listed = list_executables(dir / "Pack");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (nlohmann::json{{"executables", {plain.string()}}}));

  // The best candidate cannot be reported: settling fails with a clear text.
  const auto settled = settle_executable(dir / "Pack");
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().message(),
            "The executable path is not valid Unicode: " + (dir / "Pack").string() + "/Odd\xEF\xBF\xBD.exe");
  ASSERT_TRUE(settle_executable(plain));
}

TEST(ListExecutables, BundledSampleRanksTheGameBeforeItsLauncher) {
  // Reads the example game under CORVANE_SOURCE_DIR rather than one generated in a temporary
  // folder.
  const fs::path sample = fs::path(CORVANE_SOURCE_DIR) / "examples" / "sample-game";
  const auto listed = list_executables(sample);
  ASSERT_TRUE(listed) << listed.error().chain_text();
  EXPECT_EQ(
      *listed,
      (nlohmann::json{{"executables", {(sample / "SampleGame.exe").string(), (sample / "Launcher.exe").string()}}}));
}

}  // namespace
}  // namespace corvane
