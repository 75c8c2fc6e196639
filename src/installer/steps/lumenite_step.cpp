/*
 * Downloads the LumeniteFX branch archive, sorts its members into three groups by regular
 * expression, and extracts each group's files flat into that group's folder below the game folder.
 * It then runs the TRAA patch. install_lumenite gets the URL from archive_url, fetches it with
 * kit::fetch_to_work and classifies every member with lumenite_member_group. At least one shader
 * and the texture must be found before anything is written. The returned StepFiles lists each
 * placed file as a game-relative path joined with "/", followed by the patch's label when
 * patch_lumenite_traa gives one.
 */
#include "installer/steps/lumenite_step.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/endpoints.h"
#include "core/helpers.h"
#include "installer/step_kit.h"
#include "installer/steps/lumenite_traa_patch.h"
#include "net/extract.h"
#include "net/zip_archive.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLabel = "LumeniteFX";
constexpr std::string_view kWorkFile = "LumeniteFX.zip";

// Row i of kGroups must describe the LumeniteGroup whose value is i, because install_lumenite
// indexes its member lists by static_cast of the group.
struct GroupRow {
  LumeniteGroup group;
  std::string_view pattern;  // must match somewhere in the member's name
  std::string_view folder;   // below the game folder, "/" between parts
};

// In the order they are placed. Each pattern starts with "/", so a member
// must sit inside a folder of the archive (the branch archive's top folder).
constexpr std::array<GroupRow, 3> kGroups = {{
    {LumeniteGroup::Shaders, R"((?i)/Shaders/lumenite_[^/]+\.fx$)", "reshade-shaders/Shaders"},
    {LumeniteGroup::Includes, R"((?i)/Shaders/include/[^/]+\.fxh$)", "reshade-shaders/Shaders/include"},
    {LumeniteGroup::Texture, R"((?i)/Textures/lumenite_bluenoise256\.png$)", "reshade-shaders/Textures"},
}};

// Each pattern is compiled once, on first use. Index 0 picks shaders, index 1 includes, and any
// other index the texture pattern. RE2::Quiet stops RE2 from logging pattern errors.
const RE2& group_regex(size_t index) {
  static const RE2 shaders(kGroups[0].pattern, RE2::Quiet);
  static const RE2 includes(kGroups[1].pattern, RE2::Quiet);
  static const RE2 texture(kGroups[2].pattern, RE2::Quiet);
  return index == 0 ? shaders : index == 1 ? includes : texture;
}

// Appends each "/"-separated part of `relative` separately, so the result uses the platform's
// separator. For example, "reshade-shaders/Shaders/include" ends its parts at 15, 23 and 31 (the
// size), which yields folder/reshade-shaders/Shaders/include.
fs::path below(const fs::path& folder, std::string_view relative) {
  fs::path path = folder;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    path /= std::string(relative.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

// Fails with the endpoint or repository lookup's own error. Otherwise it builds the archive-host
// path of the repository's mainline branch.
Result<std::string> archive_url() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::LumeniteFx);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubArchive, fmt::format("/{}/zip/refs/heads/mainline", *repository));
}

// The patch's label, when it has one, appended to `files`.
Result<StepFiles> with_patch(const fs::path& folder, StepFiles files) {
  // A nullopt result means there is no TRAA shader, and `files` is returned unchanged.
  auto patched = patch_lumenite_traa(folder);
  if (!patched) return fail(std::move(patched.error()));
  if (*patched) files.push_back(std::move(**patched));
  return files;
}

}  // namespace

// Names ending in "/" are folder entries. Otherwise the first pattern, in kGroups order, that
// matches anywhere in the name decides the group, ignoring case.
std::optional<LumeniteGroup> lumenite_member_group(std::string_view member_name) {
  if (member_name.ends_with("/")) return std::nullopt;
  for (size_t i = 0; i < kGroups.size(); ++i) {
    if (RE2::PartialMatch(re2::StringPiece(member_name.data(), member_name.size()), group_regex(i))) {
      return kGroups[i].group;
    }
  }
  return std::nullopt;
}

Result<StepFiles> install_lumenite(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  // With LumeniteFX already installed, nothing is downloaded. The result holds at most the patch's
  // label.
  if (context.game.has_lumenite) {
    context.progress(100, "LumeniteFX already installed");
    return with_patch(folder, {});
  }

  auto url = archive_url();
  if (!url) return fail(std::move(url.error()));
  auto archive_file = kit::fetch_to_work(context, *url, kWorkFile, kLabel);
  if (!archive_file) return fail(std::move(archive_file.error()));
  auto archive = ZipArchive::open(*archive_file);
  if (!archive) {
    // A failure to open the file passes through as it is. Any other open failure means the
    // download is not a readable zip and is wrapped to say so.
    if (archive.error().kind == ZipOpenFailure::File) return fail(std::move(archive.error().error));
    return fail(Error::wrap("LumeniteFX download is not a valid zip", std::move(archive.error().error)));
  }

  // One list of member names per group, indexed by the group's enum value.
  std::array<std::vector<std::string>, kGroups.size()> members;
  for (const ZipMember& member : archive->members()) {
    if (auto group = lumenite_member_group(member.name)) members[static_cast<size_t>(*group)].push_back(member.name);
  }
  // Includes may be missing, but shaders and texture are required. This check runs before any
  // extraction, so a changed layout writes no files.
  if (members[static_cast<size_t>(LumeniteGroup::Shaders)].empty() ||
      members[static_cast<size_t>(LumeniteGroup::Texture)].empty()) {
    return fail(std::string(kLumeniteLayoutChanged));
  }

  StepFiles files;
  for (size_t i = 0; i < kGroups.size(); ++i) {
    for (const std::string& member : members[i]) {
      // The archive's folders below the group's are flattened away.
      const std::string name = url_file_name(member);
      // On Windows a "\" in the name would open a folder of its own.
      if (!kit::is_plain_file_name(name)) return fail(fmt::format("Unsafe archive member: {}", member));
      // The destination is the group's folder below the game folder, with only the member's file
      // name kept.
      if (auto extracted = extract_zip_member(*archive, member, below(folder, kGroups[i].folder) / name); !extracted) {
        return fail(std::move(extracted.error()));
      }
      // Recorded with "/" whatever the platform, as the game-relative path of the placed file.
      files.push_back(fmt::format("{}/{}", kGroups[i].folder, name));
    }
  }
  return with_patch(folder, std::move(files));
}

}  // namespace corvane
