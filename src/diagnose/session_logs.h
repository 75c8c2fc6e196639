// session_logs.h — what the session diagnosis reads out of the game's logs and
// small configuration files, gathered from each file in one streaming pass
// (diagnose/log_scan), so memory stays flat whatever their size. A file that is
// missing, unreadable, not a regular file or not valid UTF-8 is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A DLSS session the game created itself, from a "NGX create contract" line.
struct OwnDlssSession {
  uint64_t render_width = 0;
  uint64_t render_height = 0;
  uint64_t out_width = 0;
  uint64_t out_height = 0;
};

// What the findings ask of a ReShade log.
struct ReshadeLog {
  std::optional<std::string> loaded_into_exe;     // loaded_into_exe_name of the log
  std::optional<std::string> wine_compiler_line;  // first line with "not yet implemented feature"
  std::optional<std::string> old_compiler_line;   // first line with "X3506" or "unrecognized compiler target"
  bool ngx_failure_code = false;
  bool banner = false;  // ReShade's start-up banner
  // The first "NGX create contract" line whose render area is below its output area.
  std::optional<OwnDlssSession> own_dlss_session;

  // Neural Upstream
  std::optional<std::string> nu_refused_line;
  bool nu_registered = false;
  bool nu_not_hooked = false;
  bool nu_evaluated = false;
  std::optional<std::string> nu_evaluate_failed_line;
  std::optional<std::string> nu_create_failed_line;
  bool nu_core_exports_missing = false;
  bool nu_eval_feature = false;
  bool nu_create_feature = false;

  // Ferrow's add-on
  std::optional<std::string> ferrow_refused_line;
  bool ferrow_not_registered = false;
  bool ferrow_attached = false;
  bool ferrow_no_model = false;
  bool ferrow_feature_failed = false;
  std::optional<uint64_t> ferrow_most_evaluations;
  size_t ferrow_evaluation_failures = 0;

  // The DLSS 5 add-on
  std::optional<std::string> ruza5_refused_line;
  bool ruza5_registered = false;
  bool toggled_off = false;
  bool toggled_on = false;
  bool inline_evaluated = false;
  bool saw_game_dlss = false;
  size_t features_created = 0;
  size_t second_worksets = 0;
  bool reached_600_evaluations = false;

  static std::optional<ReshadeLog> read(const std::filesystem::path& file);
  static ReshadeLog of_text(std::string_view text);
};

// What the findings ask of RUZA5-Feeder's log and of its helper host's log.
struct FeederLog {
  bool ngx_failure_code = false;
  std::optional<std::string> ngx_refusal_line;  // first line with "NVSDK_NGX", "Init" and "0xBAD00001"
  std::optional<std::string> first_line;
  bool feature_ready = false;
  bool mentions_frame = false;
  bool mentions_delivered = false;
  bool technique_missing = false;
  bool technique_found = false;
  std::optional<std::string> last_effects_line;
  bool api_unsupported = false;
  std::optional<std::string> last_mv_probe_line;
  std::optional<std::string> last_depth_probe_line;
  bool dlss_unavailable = false;
  std::optional<std::string> protocol_line;  // first line that is_protocol_line
  bool measured_to_fail = false;
  bool create_faulted = false;
  std::optional<std::string> fault_stack_line;
  bool two_ngx_modules = false;
  bool test_driver = false;  // "driver 999.99", which Wine reports
  bool staging_failed = false;
  std::optional<std::string> work_resolution_line;  // first line with "work resolution ("
  std::optional<std::string> last_stopped_line;
  bool crash_recorded = false;

  static std::optional<FeederLog> read(const std::filesystem::path& file);
  static FeederLog of_text(std::string_view text);
};

// What the findings ask of the DX11 bridge's log.
struct BridgeLog {
  std::optional<std::string> last_stopped_line;
  std::optional<std::string> invalid_redist_line;  // first line with "D3D12CreateDevice failed 0x887E0003"
  bool frames = false;
  bool session_failed = false;

  static std::optional<BridgeLog> read(const std::filesystem::path& file);
  static BridgeLog of_text(std::string_view text);
};

// ruza5-feed.cfg: its first line that, trimmed, starts with "work_resolution="
// sets a value other than 100 (a trailing "%" allowed). False without such a
// line or a readable file.
bool reduces_work_resolution(const std::filesystem::path& config);
bool text_reduces_work_resolution(std::string_view config);

// dgVoodoo.conf's VRAM figure in MB: its first "VRAM = N" line decides (key
// ASCII case ignored, trailing "MB" removed); nullopt when the file is absent
// or the value does not parse.
std::optional<uint32_t> read_dgvoodoo_vram_mb(const std::filesystem::path& conf);
std::optional<uint32_t> dgvoodoo_vram_mb(std::string_view conf);

// Whether commandline.txt, ASCII lower-cased, holds "-availablevidmem"; an
// absent file holds nothing.
bool command_line_sets_vidmem(const std::filesystem::path& command_line);

// Whether the file's text, trimmed, is exactly `expected` (a text without
// white space); false when the file is absent.
bool trimmed_file_equals(const std::filesystem::path& file, std::string_view expected);

}  // namespace corvane
