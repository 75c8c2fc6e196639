#include "installer/steps/optiscaler_package.h"

#include <algorithm>

#include "installer/plan.h"
#include "platform/env.h"
#include "util/ascii_case.h"
#include "util/text_lines.h"
#include "util/trim.h"

namespace corvane {
namespace {

constexpr std::string_view kTagLine = "# tag ";

bool equals_any(std::string_view name, std::initializer_list<std::string_view> choices) {
  return std::any_of(choices.begin(), choices.end(),
                     [&](std::string_view choice) { return util::equals_ignoring_ascii_case(name, choice); });
}

// The member name's parts between "/" (backslashes read as "/"), without
// empty, "." and ".." parts.
std::vector<std::string_view> member_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

Repo optiscaler_source(const std::optional<GpuInfo>& primary_gpu) {
  if (use_amdnr_build(primary_gpu)) return Repo::OptiAmdNr;
  if (ampere_mfg_enabled()) return Repo::OptiAmperePresr;
  const auto source = platform::env_text(kOptiSourceEnv);
  if (source && util::equals_ignoring_ascii_case(*source, "presr")) return Repo::OptiPresr;
  return Repo::OptiDlssNr;
}

Result<std::string> optiscaler_source_repo(const std::optional<GpuInfo>& primary_gpu) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  return endpoints->repository(optiscaler_source(primary_gpu));
}

std::optional<std::string> pinned_opti_tag() {
  const auto value = platform::env_text(kOptiTagEnv);
  if (!value) return std::nullopt;
  const std::string_view tag = util::trim_white_space(*value);
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

std::optional<std::string> optiscaler_member_entry(std::string_view member_name) {
  std::string name(member_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.ends_with('/')) return std::nullopt;  // a folder entry
  const std::vector<std::string_view> parts = member_parts(name);
  if (parts.empty()) return std::nullopt;
  const std::string_view file = parts.back();
  const bool top_level = parts.size() == 1;

  if (equals_any(file, {"setup_windows.bat", "setup_linux.sh"})) return std::nullopt;
  if (file.starts_with("!!")) return std::nullopt;
  if (equals_any(parts.front(), {"docs", "tests", "FSR4Fast"})) return std::nullopt;
  if (top_level && util::equals_ignoring_ascii_case(file, "SHA256SUMS.txt")) return std::nullopt;
  // Licence texts written in Markdown stay with their Licenses folder.
  const bool in_licenses = std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
    return util::equals_ignoring_ascii_case(part, "Licenses");
  });
  if (util::ascii_lowercase(file).ends_with(".md") && !in_licenses) return std::nullopt;
  if (top_level && util::equals_ignoring_ascii_case(file, "LICENSE")) return std::nullopt;

  if (util::equals_ignoring_ascii_case(file, "OptiScaler.dll")) return std::string("dxgi.dll");
  std::string entry;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) entry += '/';
    entry += parts[i];
  }
  return entry;
}

bool has_amdnr_runtime_files(const std::vector<std::string>& member_names) {
  return std::all_of(AMDNR_RUNTIME_FILES.begin(), AMDNR_RUNTIME_FILES.end(), [&](std::string_view runtime) {
    return std::any_of(member_names.begin(), member_names.end(),
                       [&](const std::string& name) { return util::equals_ignoring_ascii_case(name, runtime); });
  });
}

std::optional<std::string> read_tag_line(std::string_view manifest) {
  for (std::string_view line : util::text_lines(manifest)) {
    if (line.starts_with(kTagLine)) return std::string(util::trim_white_space(line.substr(kTagLine.size())));
  }
  return std::nullopt;
}

std::vector<std::string> manifest_entries(std::string_view manifest) {
  std::vector<std::string> entries;
  for (std::string_view line : util::text_lines(manifest)) {
    if (util::trim_white_space(line).empty() || line.starts_with('#')) continue;
    entries.emplace_back(line);
  }
  return entries;
}

std::string manifest_text(const std::optional<std::string>& tag, std::string_view repo,
                          const std::vector<std::string>& entries) {
  std::string text;
  if (tag) {
    text += kTagLine;
    text += *tag;
    text += "\n# repo ";
    text += repo;
    text += '\n';
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += '\n';
    text += entries[i];
  }
  return text;
}

}  // namespace corvane
