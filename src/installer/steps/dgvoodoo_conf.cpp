/*
 * Builds and repairs dgVoodoo.conf so that output is Direct3D 11 at feature level 11.0, VRAM is at
 * least kDgVoodooMinVram and the watermark is off. write_dgvoodoo_conf reads an existing regular
 * file, backs it up once, splits off its byte-order mark and runs the body through Merge. With no
 * such file it takes the template, filled with the release page from the active endpoints. Either
 * text must pass check_dgvoodoo_conf before it replaces the file. Merge makes one pass over the
 * lines, tracking the current section and which required keys it has written, fills gaps when a
 * section ends and appends missing sections at the end.
 */
#include "installer/steps/dgvoodoo_conf.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/config_file.h"
#include "core/endpoints.h"
#include "game/entry_kinds.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/trim.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// These fixed lines replace any existing OutputAPI or dgVoodooWatermark line in place; the VRAM
// line is a format pattern filled with the chosen size.
constexpr std::string_view kOutputApiLine = "OutputAPI = d3d11_fl11_0";
constexpr std::string_view kWatermarkLine = "dgVoodooWatermark = false";
constexpr std::string_view kVramLine = "VRAM = {}";
// Appended when the configuration has no [DirectX] section at all.
constexpr std::string_view kDirectXBlock[] = {
    "VideoCard = geforce_9800_gt",   "VRAM = 4096", "dgVoodooWatermark = false", "Antialiasing = appdriven",
    "FastVideoMemoryAccess = false",
};

constexpr std::string_view kOutputApiFailure = "dgVoodoo.conf health check failed: OutputAPI must be d3d11_fl11_0";
constexpr std::string_view kVramFailure = "dgVoodoo.conf health check failed: VRAM must be >= {}";

// The lines of a text: each ends at "\n" (a "\r" before it dropped); a text
// ending with "\n" has no empty line after it, so a merged file read again
// gives the same lines.
std::vector<std::string_view> conf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", "" and "b", and an empty text
  // gives no lines. A "\r" is dropped only before "\n", so a last line without "\n" keeps its
  // "\r".
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      if (line.ends_with('\r')) line.remove_suffix(1);
      text.remove_prefix(end + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

bool is_header(std::string_view trimmed) {
  // Any bracketed line counts, even "[]", and the section name is whatever lies between the
  // brackets.
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// An unsigned 32-bit decimal, one leading "+" allowed, nothing else around it.
std::optional<uint32_t> parse_u32(std::string_view word) {
  // Only one "+" is removed, so "++4" leaves "+4", which from_chars rejects. A lone "+", a "-"
  // sign or a value above the uint32_t range also gives nullopt.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be digits: "4096MB" stops at "M" and gives nullopt.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The first white-space separated word of `value` as a number.
std::optional<uint32_t> first_word_number(std::string_view value) {
  const auto words = util::split_white_space(value);
  if (words.empty()) return std::nullopt;
  return parse_u32(words.front());
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// The text around the first "=", both sides trimmed; none without one.
std::optional<KeyValue> split_key_value(std::string_view trimmed) {
  // Only the first "=" splits, so "a = b = c" gives key "a" and value "b = c".
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyValue{util::trim_white_space(trimmed.substr(0, equals)),
                  util::trim_white_space(trimmed.substr(equals + 1))};
}

class Merge {
 public:
  // run moves out_ away, so one Merge serves one text; merge_dgvoodoo_conf builds a fresh one for
  // each call.
  std::string run(std::string_view text) {
    for (std::string_view line : conf_lines(text)) take(line);
    // The last section has no following header to trigger its completion, so it is completed here.
    complete_section();
    // A missing section is appended after a blank line with its required lines: [General] gets
    // only OutputAPI, [DirectX] gets the fixed block.
    if (!seen_general_) {
      out_ += "\n[General]\n";
      emit(kOutputApiLine);
    }
    if (!seen_directx_) {
      out_ += "\n[DirectX]\n";
      for (std::string_view line : kDirectXBlock) emit(line);
    }
    return std::move(out_);
  }

 private:
  void emit(std::string_view line) {
    out_ += line;
    out_ += '\n';
  }
  // Section names compare without ASCII case, so [directx] is handled like [DirectX]; a name with
  // spaces inside the brackets does not match.
  bool in(std::string_view name) const { return util::equals_ignoring_ascii_case(section_, name); }

  // Adds what the section being left still lacks.
  void complete_section() {
    // The done flags span the whole text, so when several sections share a name a missing line is
    // added at most once, at the end of the first such section that ends without it.
    if (in("General") && !general_done_) {
      emit(kOutputApiLine);
      general_done_ = true;
    }
    if (in("DirectX")) {
      // For example, a [DirectX] section that has VRAM but no watermark line gets only
      // "dgVoodooWatermark = false" added when it ends.
      if (!vram_done_) emit(fmt::format(fmt::runtime(kVramLine), kDgVoodooMinVram));
      if (!watermark_done_) emit(kWatermarkLine);
      vram_done_ = watermark_done_ = true;
    }
  }

  void take(std::string_view line) {
    const std::string_view kept = util::trim_end_white_space(line);
    const std::string_view trimmed = util::trim_start_white_space(kept);
    // A header first completes the section being left, then switches section_ and is copied with
    // trailing white space dropped and leading white space kept.
    if (is_header(trimmed)) {
      complete_section();
      section_ = std::string(trimmed.substr(1, trimmed.size() - 2));
      seen_general_ = seen_general_ || in("General");
      seen_directx_ = seen_directx_ || in("DirectX");
      emit(kept);
      return;
    }
    const auto entry = split_key_value(trimmed);
    if (entry && in("General") && util::equals_ignoring_ascii_case(entry->key, "OutputAPI")) {
      emit(kOutputApiLine);
      general_done_ = true;
    } else if (entry && in("DirectX") && util::equals_ignoring_ascii_case(entry->key, "VRAM")) {
      // "VRAM = 2048" becomes "VRAM = 4096", "VRAM = 8192" stays 8192, and "VRAM = lots" becomes
      // 4096 because value_or gives 0.
      const uint32_t vram = std::max(first_word_number(entry->value).value_or(0), kDgVoodooMinVram);
      emit(fmt::format(fmt::runtime(kVramLine), vram));
      vram_done_ = true;
    } else if (entry && in("DirectX") && util::equals_ignoring_ascii_case(entry->key, "dgVoodooWatermark")) {
      emit(kWatermarkLine);
      watermark_done_ = true;
    } else {
      // Every other line, comments included, is copied with trailing white space dropped and
      // leading white space kept.
      emit(kept);
    }
  }

  // section_ is the text between the brackets of the latest header, empty before any. The seen
  // flags record that a section appeared at all; the done flags record that its required line was
  // written.
  std::string out_;
  std::string section_;
  bool general_done_ = false;
  bool vram_done_ = false;
  bool watermark_done_ = false;
  bool seen_general_ = false;
  bool seen_directx_ = false;
};

Error in_context(std::string_view action, const fs::path& path, Error cause) {
  return Error::wrap(fmt::format("{} {}", action, util::path_text_lossy(path)), std::move(cause));
}

// Fails when the endpoints or the dgVoodoo repository cannot be resolved; otherwise the template
// quotes that repository's release page for kDgVoodooTag.
Result<std::string> template_text() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::DgVoodoo);
  if (!repository) return fail(std::move(repository.error()));
  return dgvoodoo_conf_template(
      endpoints->url(HostRole::GithubWeb, fmt::format("/{}/releases/tag/{}", *repository, kDgVoodooTag)));
}

}  // namespace

std::string dgvoodoo_conf_template(std::string_view release_page) {
  // The template already holds every required line, so check_dgvoodoo_conf passes on it without
  // any merging.
  return fmt::format(
      "; Written by Velmora — official dgVoodoo 2.87.5 (DX9 → D3D11 for ReShade dxgi.dll)\n"
      "; {}\n"
      "[General]\n"
      "OutputAPI = d3d11_fl11_0\n"
      "Adapters = all\n"
      "FullScreenOutput = default\n"
      "ScalingMode = unspecified\n"
      "[DirectX]\n"
      "VideoCard = geforce_9800_gt\n"
      "VRAM = 4096\n"
      "Filtering = appdriven\n"
      "Mipmapping = appdriven\n"
      "Resolution = unforced\n"
      "Antialiasing = appdriven\n"
      "AppControlledScreenMode = true\n"
      "ForceVerticalSync = false\n"
      "dgVoodooWatermark = false\n"
      "FastVideoMemoryAccess = false\n"
      "[DirectXExt]\n"
      "RTTexturesForceScaleAndMSAA = false\n",
      release_page);
}

std::string merge_dgvoodoo_conf(std::string_view text) { return Merge().run(text); }

Result<void> check_dgvoodoo_conf(std::string_view text) {
  // The OutputAPI test only looks for both words anywhere in the lowercased text, in any section
  // and in any order.
  const std::string lower = util::ascii_lowercase(text);
  if (lower.find("outputapi") == std::string::npos || lower.find("d3d11_fl11_0") == std::string::npos) {
    return fail(std::string(kOutputApiFailure));
  }
  // The last VRAM line under [DirectX] decides.
  std::string_view header;
  std::optional<bool> vram_ok;
  for (std::string_view line : conf_lines(text)) {
    const std::string_view trimmed = util::trim_white_space(line);
    if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
      header = trimmed;
      continue;
    }
    if (!util::equals_ignoring_ascii_case(header, "[DirectX]")) continue;
    const auto entry = split_key_value(trimmed);
    if (!entry || !util::equals_ignoring_ascii_case(entry->key, "VRAM")) continue;
    const auto vram = first_word_number(entry->value);
    // Each VRAM line under [DirectX] overwrites vram_ok, so "VRAM = 8192" followed by "VRAM =
    // 1024" fails. With no VRAM line at all, vram_ok stays empty and the check fails too.
    vram_ok = vram && *vram >= kDgVoodooMinVram;
  }
  if (!vram_ok.value_or(false)) return fail(fmt::format(fmt::runtime(kVramFailure), kDgVoodooMinVram));
  return {};
}

Result<void> write_dgvoodoo_conf(const fs::path& folder) {
  const fs::path conf = folder / kDgVoodooConf;
  std::optional<std::string> read;
  // Any other entry under this name is not read, and the template is used instead.
  if (names_regular_file(conf)) {
    // A configuration over the bound, or one that is not UTF-8, fails with a
    // text that says what to do about it.
    auto present = read_config_text(conf, kDgVoodooConfMaxBytes);
    if (!present) return fail(std::move(present.error()));
    read = std::move(*present);
  }
  std::string mark;
  std::string text;
  if (!read) {
    auto fresh = template_text();
    if (!fresh) return fail(std::move(fresh.error()));
    text = std::move(*fresh);
  } else {
    // The user's own configuration is kept once, as it was before the engine first touched it.
    const fs::path backup = folder / kDgVoodooConfBackup;
    // The backup is written before the merge and the health check, so it exists even when the
    // check then fails and dgVoodoo.conf is left as it was.
    if (!names_regular_file(backup)) {
      if (auto kept = platform::replace_file(backup, *read); !kept) {
        return fail(in_context("writing", backup, std::move(kept.error())));
      }
    }
    // A byte-order mark is no part of the first line; it stays in front.
    const ConfigText parts = split_byte_order_mark(*read);
    mark = parts.mark;
    text = merge_dgvoodoo_conf(parts.body);
  }
  // The check runs on the text without the byte-order mark, and a failure returns before
  // replace_file, leaving the existing dgVoodoo.conf untouched.
  if (auto healthy = check_dgvoodoo_conf(text); !healthy) return fail(std::move(healthy.error()));
  // The mark is put back in front of the merged text; for the template it is empty.
  if (auto written = platform::replace_file(conf, mark + text); !written) {
    return fail(in_context("writing", conf, std::move(written.error())));
  }
  return {};
}

}  // namespace corvane
