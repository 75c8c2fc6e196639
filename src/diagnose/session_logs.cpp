/*
 * Turns log and config files into answer records, with one scan pass per file. In its constructor,
 * each Questions class registers its queries on a LogScan: substring, first-line, last-line and
 * count queries return Question handles, while each_line visitors store what they find in members.
 * read_with and text_with then run the scan over a file or a text and call answers to gather the
 * results into a ReshadeLog, FeederLog, BridgeLog or a plain value. Every question must be
 * registered before the scan runs. trimmed_file_equals stands apart: it streams a file in pieces
 * to compare its trimmed text.
 */
#include "diagnose/session_logs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "diagnose/log_helpers.h"
#include "diagnose/log_scan.h"
#include "game/author_handles.h"
#include "platform/file_reader.h"
#include "platform/regular_file.h"
#include "util/ascii_case.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Question = LogScan::Question;

constexpr std::string_view kLoadFailed = "Failed to load add-on";
constexpr std::string_view kCreateContractPattern =
    R"(NGX create contract:.*feature=1 \(DLSS/DLAA\).*render=(\d+)x(\d+) out=(\d+)x(\d+))";

// Copies the answered line into a std::string; empty when the question found no line.
std::optional<std::string> owned(const LogScan& scan, Question question) {
  const auto line = scan.line(question);
  return line ? std::optional<std::string>(*line) : std::nullopt;
}

// The earlier of two first-line answers.
std::optional<std::string> earlier(const LogScan& scan, Question a, Question b) {
  // Compares where each first line starts: a wins ties and wins when b found nothing, in which
  // case the result may still be empty.
  const auto at_a = scan.line_start(a);
  const auto at_b = scan.line_start(b);
  if (!at_b || (at_a && *at_a <= *at_b)) return owned(scan, a);
  return owned(scan, b);
}

// A record's questions are asked of a scan on construction, and its
// answers read back once the scan is done; visitors keep what they find here.
template <typename Questions>
auto read_with(const fs::path& file)
    -> std::optional<decltype(std::declval<const Questions&>().answers(std::declval<const LogScan&>()))> {
  LogScan scan;
  Questions questions(scan);
  // An unreadable file gives nullopt rather than a record of absent answers.
  if (!scan.scan_file(file)) return std::nullopt;
  return questions.answers(scan);
}

template <typename Questions>
auto text_with(std::string_view text) {
  LogScan scan;
  Questions questions(scan);
  scan.scan_text(text);
  return questions.answers(scan);
}

class ReshadeQuestions {
 public:
  // Each initialiser registers one query and keeps its handle, which answers looks up once the
  // scan has run.
  explicit ReshadeQuestions(LogScan& scan)
      : loaded_into_(scan.first_line({"loaded from", " into "})),
        wine_compiler_(scan.first_line({"not yet implemented feature"})),
        x3506_(scan.first_line({"X3506"})),
        compiler_target_(scan.first_line({"unrecognized compiler target"})),
        bad00001_(scan.contains("0xBAD00001")),
        bad00002_(scan.contains("0xBAD00002")),
        banner_(scan.contains(fmt::format("Initializing {}'s ReShade", reshade_author_handle()))),
        nu_refused_(scan.first_line({kLoadFailed, "nvngx.dll.addon64"})),
        nu_registered_(scan.contains("[NRPRE] addon registered")),
        nu_pre_upscale_(scan.contains("RUZA5 NR Pre-Upscale")),
        nu_not_hooked_(scan.contains("[NRPRE] no NGX evaluate could be hooked")),
        nu_evaluated_(scan.first_line({"2c: NR Evaluate(", "-> 0x00000001"})),
        nu_evaluate_failed_(scan.first_line({"NR Evaluate(", "FAILED"})),
        nu_create_failed_(scan.first_line({"SNIPPET CreateFeature(18"}, "-> 0x00000001")),
        nu_core_exports_(scan.contains("2b: core exports missing")),
        nu_eval_feature_(scan.contains("[NRPRE] eval feat=")),
        nu_create_feature_(scan.contains("[NRPRE] CreateFeature id=")),
        ferrow_refused_(scan.first_line({kLoadFailed, "renodx-dlss.addon64"})),
        ferrow_not_registered_(scan.contains("failed to register RenoDX DLSS")),
        ferrow_attached_(scan.contains("RenoDX DLSS attached")),
        ferrow_direct_runtime_(scan.contains("could not attach the direct nvngx_dlssnr.dll runtime")),
        ferrow_model_missing_(scan.contains("nvngx_dlssnr.dll missing")),
        ferrow_feature_failed_(scan.contains("NR device feature initialization failed")),
        ferrow_evaluation_failures_(scan.count("NR evaluation failed")),
        ruza5_refused_(scan.first_line({kLoadFailed, "renodx-ruza5"})),
        ruza5_registered_(scan.contains("DLSS 5 Neural Rendering")),
        toggled_off_(scan.contains("NR toggled OFF")),
        toggled_on_(scan.contains("NR toggled ON")),
        inline_evaluated_(scan.contains("inline feature 18 evaluation succeeded")),
        saw_game_dlss_(scan.contains("feature=1 (DLSS/DLAA)")),
        features_created_(scan.count("feature 18 created via")),
        second_worksets_(scan.count("second NR workset is live")),
        reached_600_(scan.contains("evaluation succeeded (count=600")),
        create_contract_(kCreateContractPattern, RE2::Quiet) {
    if (!create_contract_.ok()) std::abort();  // a fixed pattern: failing to compile is a build fault
    // Visits every line with the marker and keeps the largest successful-evaluation count;
    // returning false lets the visit go on, and most_evaluations_ stays empty when no line yields
    // a count.
    scan.each_line("snippet after ", [this](std::string_view line) {
      if (const auto count = successful_evaluations(line)) {
        most_evaluations_ = std::max(most_evaluations_.value_or(0), *count);
      }
      return false;
    });
    // own_dlss_session returns true on the first accepted contract, which ends this visit;
    // rejected lines return false, so the search goes on.
    scan.each_line("NGX create contract:", [this](std::string_view line) { return own_dlss_session(line); });
  }

  ReshadeLog answers(const LogScan& scan) const {
    ReshadeLog log;
    if (const auto line = scan.line(loaded_into_)) log.loaded_into_exe = loaded_into_exe_name_in_line(*line);
    log.wine_compiler_line = owned(scan, wine_compiler_);
    // Either compiler complaint marks an old compiler; the one that appears first in the log is
    // kept.
    log.old_compiler_line = earlier(scan, x3506_, compiler_target_);
    // Set by either NGX failure code anywhere in the log.
    log.ngx_failure_code = scan.found(bad00001_) || scan.found(bad00002_);
    log.banner = scan.found(banner_);
    log.own_dlss_session = session_;
    log.nu_refused_line = owned(scan, nu_refused_);
    // Either of two registration markers counts as registered.
    log.nu_registered = scan.found(nu_registered_) || scan.found(nu_pre_upscale_);
    log.nu_not_hooked = scan.found(nu_not_hooked_);
    log.nu_evaluated = scan.found(nu_evaluated_);
    log.nu_evaluate_failed_line = owned(scan, nu_evaluate_failed_);
    log.nu_create_failed_line = owned(scan, nu_create_failed_);
    log.nu_core_exports_missing = scan.found(nu_core_exports_);
    log.nu_eval_feature = scan.found(nu_eval_feature_);
    log.nu_create_feature = scan.found(nu_create_feature_);
    log.ferrow_refused_line = owned(scan, ferrow_refused_);
    log.ferrow_not_registered = scan.found(ferrow_not_registered_);
    log.ferrow_attached = scan.found(ferrow_attached_);
    // A failed direct-runtime attach and a missing model file both count as no model.
    log.ferrow_no_model = scan.found(ferrow_direct_runtime_) || scan.found(ferrow_model_missing_);
    log.ferrow_feature_failed = scan.found(ferrow_feature_failed_);
    log.ferrow_most_evaluations = most_evaluations_;
    log.ferrow_evaluation_failures = scan.occurrences(ferrow_evaluation_failures_);
    log.ruza5_refused_line = owned(scan, ruza5_refused_);
    log.ruza5_registered = scan.found(ruza5_registered_);
    log.toggled_off = scan.found(toggled_off_);
    log.toggled_on = scan.found(toggled_on_);
    log.inline_evaluated = scan.found(inline_evaluated_);
    log.saw_game_dlss = scan.found(saw_game_dlss_);
    log.features_created = scan.occurrences(features_created_);
    log.second_worksets = scan.occurrences(second_worksets_);
    log.reached_600_evaluations = scan.found(reached_600_);
    return log;
  }

 private:
  // The first matching line whose numbers parse and whose render area is
  // below its output area; lines whose render area is not smaller are passed over.
  bool own_dlss_session(std::string_view line) {
    // Slot 0 receives the whole match, slots 1 to 4 the render and output width and height.
    std::array<re2::StringPiece, 5> groups;
    if (!create_contract_.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED,
                                groups.data(), static_cast<int>(groups.size()))) {
      return false;
    }
    const auto render_w = capture_number(groups, 1);
    const auto render_h = capture_number(groups, 2);
    const auto out_w = capture_number(groups, 3);
    const auto out_h = capture_number(groups, 4);
    // A capture that fails to parse rejects the line.
    if (!render_w || !render_h || !out_w || !out_h) return false;
    // Areas compared in 128 bits: the numbers come from a log and may be huge.
    __extension__ using Area = unsigned __int128;
    const auto area = [](uint64_t w, uint64_t h) { return static_cast<Area>(w) * h; };
    // Example: render=1920x1080 out=3840x2160 gives 2073600 below 8294400, so the session is kept;
    // equal sizes are passed over.
    if (area(*render_w, *render_h) >= area(*out_w, *out_h)) return false;
    session_ = OwnDlssSession{*render_w, *render_h, *out_w, *out_h};
    return true;
  }

  Question loaded_into_, wine_compiler_, x3506_, compiler_target_, bad00001_, bad00002_, banner_;
  Question nu_refused_, nu_registered_, nu_pre_upscale_, nu_not_hooked_, nu_evaluated_, nu_evaluate_failed_,
      nu_create_failed_, nu_core_exports_, nu_eval_feature_, nu_create_feature_;
  Question ferrow_refused_, ferrow_not_registered_, ferrow_attached_, ferrow_direct_runtime_, ferrow_model_missing_,
      ferrow_feature_failed_, ferrow_evaluation_failures_;
  Question ruza5_refused_, ruza5_registered_, toggled_off_, toggled_on_, inline_evaluated_, saw_game_dlss_,
      features_created_, second_worksets_, reached_600_;
  RE2 create_contract_;
  std::optional<uint64_t> most_evaluations_;
  // The accepted contract's four sizes; empty when no line qualified.
  std::optional<OwnDlssSession> session_;
};

class FeederQuestions {
 public:
  // The refusal question wants one line holding all three substrings; the empty list given to
  // first_line_ answers with the log's first line; the last_line questions keep the latest match,
  // so the most recent effects, probe and stop reports win.
  explicit FeederQuestions(LogScan& scan)
      : bad00001_(scan.contains("0xBAD00001")),
        bad00002_(scan.contains("0xBAD00002")),
        ngx_refusal_(scan.first_line({"NVSDK_NGX", "Init", "0xBAD00001"})),
        first_line_(scan.first_line({})),
        feature_ready_(scan.contains("feature ready")),
        frame_(scan.contains("frame")),
        delivered_(scan.contains("delivered")),
        technique_missing_(scan.contains("technique MISSING")),
        technique_found_(scan.contains("technique found")),
        effects_(scan.last_line("[feed] effects:")),
        api_unsupported_(scan.contains("only Direct3D 11/12, Vulkan and OpenGL games are supported")),
        mv_probe_(scan.last_line("MV probe")),
        depth_probe_(scan.last_line("Depth probe")),
        dlss_unavailable_(scan.contains("DLSS super sampling is not available")),
        protocol_(scan.first_line({"speaks protocol v", "this host v"})),
        measured_(scan.contains("is a combination measured to fail")),
        create_faulted_(scan.contains("CreateFeature raised 0xC0000005")),
        fault_stack_(scan.first_line({"CreateFeature fault stack"})),
        two_ngx_modules_(scan.contains("two copies of the DLSS NGX module are loaded")),
        test_driver_(scan.contains("driver 999.99")),
        staging_failed_(scan.contains("work-resolution staging SRV failed")),
        work_resolution_(scan.first_line({"work resolution ("})),
        stopped_(scan.last_line("stopped:")),
        crash_(scan.contains("CRASH RECORDED")) {}

  FeederLog answers(const LogScan& scan) const {
    FeederLog log;
    // Either failure code counts here, while ngx_refusal_line needs the Init refusal line itself.
    log.ngx_failure_code = scan.found(bad00001_) || scan.found(bad00002_);
    log.ngx_refusal_line = owned(scan, ngx_refusal_);
    log.first_line = owned(scan, first_line_);
    log.feature_ready = scan.found(feature_ready_);
    log.mentions_frame = scan.found(frame_);
    log.mentions_delivered = scan.found(delivered_);
    log.technique_missing = scan.found(technique_missing_);
    log.technique_found = scan.found(technique_found_);
    log.last_effects_line = owned(scan, effects_);
    log.api_unsupported = scan.found(api_unsupported_);
    log.last_mv_probe_line = owned(scan, mv_probe_);
    log.last_depth_probe_line = owned(scan, depth_probe_);
    log.dlss_unavailable = scan.found(dlss_unavailable_);
    log.protocol_line = owned(scan, protocol_);
    log.measured_to_fail = scan.found(measured_);
    log.create_faulted = scan.found(create_faulted_);
    log.fault_stack_line = owned(scan, fault_stack_);
    log.two_ngx_modules = scan.found(two_ngx_modules_);
    log.test_driver = scan.found(test_driver_);
    log.staging_failed = scan.found(staging_failed_);
    log.work_resolution_line = owned(scan, work_resolution_);
    log.last_stopped_line = owned(scan, stopped_);
    log.crash_recorded = scan.found(crash_);
    return log;
  }

 private:
  Question bad00001_, bad00002_, ngx_refusal_, first_line_, feature_ready_, frame_, delivered_, technique_missing_,
      technique_found_, effects_, api_unsupported_, mv_probe_, depth_probe_, dlss_unavailable_, protocol_, measured_,
      create_faulted_, fault_stack_, two_ngx_modules_, test_driver_, staging_failed_, work_resolution_, stopped_,
      crash_;
};

class BridgeQuestions {
 public:
  explicit BridgeQuestions(LogScan& scan)
      : stopped_(scan.last_line("stopped:")),
        invalid_redist_(scan.first_line({"D3D12CreateDevice failed 0x887E0003"})),
        frames_(scan.contains("frames:")),
        session_failed_(scan.contains("session failed")) {}

  BridgeLog answers(const LogScan& scan) const {
    // The four values fill BridgeLog's members in declaration order.
    return BridgeLog{owned(scan, stopped_), owned(scan, invalid_redist_), scan.found(frames_),
                     scan.found(session_failed_)};
  }

 private:
  Question stopped_, invalid_redist_, frames_, session_failed_;
};

class WorkResolutionQuestions {
 public:
  explicit WorkResolutionQuestions(LogScan& scan) {
    // The first line whose trimmed text starts with the key decides; a line holding the key
    // elsewhere returns false, so later lines are still tried. Example: "work_resolution= 75%"
    // gives 75, reduced; "work_resolution=100%" gives 100, not reduced; an unparsable value counts
    // as not reduced.
    scan.each_line(kKey, [this](std::string_view line) {
      const std::string_view trimmed = util::trim_white_space(line);
      if (!trimmed.starts_with(kKey)) return false;
      const auto value = parse_u32(strip_trailing(util::trim_white_space(trimmed.substr(kKey.size())), '%'));
      reduced_ = value && *value != 100;
      return true;
    });
  }
  // The scan is ignored: the visitor already stored the answer.
  bool answers(const LogScan&) const { return reduced_; }

 private:
  static constexpr std::string_view kKey = "work_resolution=";
  bool reduced_ = false;
};

class VramQuestions {
 public:
  explicit VramQuestions(LogScan& scan) {
    // Only the text before the first '=' is the key, compared to VRAM in any ASCII case; the first
    // such line decides even when its value fails to parse. Example: "  vram = 4096 MB" gives
    // 4096.
    scan.each_line("=", [this](std::string_view line) {
      const size_t equals = line.find('=');
      if (!util::equals_ignoring_ascii_case(util::trim_white_space(line.substr(0, equals)), "VRAM")) return false;
      vram_ = parse_u32(util::trim_white_space(strip_trailing(util::trim_white_space(line.substr(equals + 1)), "MB")));
      return true;
    });
  }
  std::optional<uint32_t> answers(const LogScan&) const { return vram_; }

 private:
  std::optional<uint32_t> vram_;
};

class VidmemQuestions {
 public:
  // Matches the switch anywhere in the file, in any ASCII case.
  explicit VidmemQuestions(LogScan& scan) : switch_(scan.contains_ignoring_ascii_case("-availablevidmem")) {}
  bool answers(const LogScan& scan) const { return scan.found(switch_); }

 private:
  Question switch_;
};

}  // namespace

std::optional<ReshadeLog> ReshadeLog::read(const fs::path& file) { return read_with<ReshadeQuestions>(file); }
ReshadeLog ReshadeLog::of_text(std::string_view text) { return text_with<ReshadeQuestions>(text); }

std::optional<FeederLog> FeederLog::read(const fs::path& file) { return read_with<FeederQuestions>(file); }
FeederLog FeederLog::of_text(std::string_view text) { return text_with<FeederQuestions>(text); }

std::optional<BridgeLog> BridgeLog::read(const fs::path& file) { return read_with<BridgeQuestions>(file); }
BridgeLog BridgeLog::of_text(std::string_view text) { return text_with<BridgeQuestions>(text); }

bool reduces_work_resolution(const fs::path& config) {
  // A missing or unreadable config counts as not reduced.
  return read_with<WorkResolutionQuestions>(config).value_or(false);
}

bool text_reduces_work_resolution(std::string_view config) { return text_with<WorkResolutionQuestions>(config); }

std::optional<uint32_t> read_dgvoodoo_vram_mb(const fs::path& conf) {
  // Flattens the two layers of optional: an unreadable file and a file with no VRAM line both give
  // nullopt.
  return read_with<VramQuestions>(conf).value_or(std::nullopt);
}

std::optional<uint32_t> dgvoodoo_vram_mb(std::string_view conf) { return text_with<VramQuestions>(conf); }

bool command_line_sets_vidmem(const fs::path& command_line) {
  // An unreadable command line counts as not setting the switch.
  return read_with<VidmemQuestions>(command_line).value_or(false);
}

// True when the file, read as UTF-8, holds `expected` with only white space around it; a missing,
// unreadable or non-UTF-8 file gives false. Example: "  abc" followed by a newline equals "abc",
// but "ab c" does not, since white space after the first matched character ends the match.
bool trimmed_file_equals(const fs::path& file, std::string_view expected) {
  auto reader = platform::open_regular_target(file);
  if (!reader) return false;
  // Characters are taken whole: a piece's cut character waits for the next.
  std::string pending;
  // Reading in 64 KiB pieces bounds memory for large files; pending carries at most three
  // undecoded bytes from one piece to the next.
  std::array<char, 65536> chunk{};
  size_t matched = 0;  // characters of `expected` met after the leading white space
  bool trailing = false;
  while (true) {
    auto got = reader->read(chunk.data(), chunk.size());
    if (!got) return false;
    if (*got == 0) break;
    pending.append(chunk.data(), *got);
    size_t at = 0;
    while (at < pending.size()) {
      const auto c = util::decode_utf8_at(pending, at);
      if (!c) {
        // A tail of under four bytes that starts validly may be a character cut at the piece
        // boundary, so decoding waits for more bytes; anything else that fails to decode is not
        // UTF-8.
        if (pending.size() - at < 4 && util::is_valid_utf8_start(std::string_view(pending).substr(at))) break;
        return false;  // not UTF-8: the file counts as absent
      }
      const std::string_view character = std::string_view(pending).substr(at, c->length);
      at += c->length;
      // A character that trims to nothing is white space: it is ignored before the match starts,
      // and after that it means only white space may follow.
      if (util::trim_white_space(character).empty()) {
        if (matched > 0) trailing = true;
        continue;
      }
      // Past the leading white space: `expected` character by character, then
      // only white space.
      if (trailing || matched == expected.size() || expected.substr(matched, character.size()) != character) {
        return false;
      }
      matched += character.size();
    }
    pending.erase(0, at);
  }
  // A leftover partial character at end of file, or a file holding only part of `expected`, gives
  // false.
  return pending.empty() && matched == expected.size();
}

}  // namespace corvane
