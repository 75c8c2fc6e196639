// status_texts.h — the fixed labels and summaries of the last-session status,
// shared by the status flow and its two judging modes.
#pragma once

#include <string_view>

namespace corvane::status_text {

// Every label and summary here is a string_view over a literal with static storage, which lets
// SessionStatus::label keep a view of it with no owner. This pair is used when no rollback folder
// exists beside the executable, and finish_status grades it "warn".
inline constexpr std::string_view kDisabledLabel = "Not installed";
inline constexpr std::string_view kDisabledSummary =
    "RUZA5 is not installed for this executable. Enable it, launch the game, then check its logs.";

// Returned when journal_unfinished reports true, before any log is looked at; finish_status grades
// it "bad".
inline constexpr std::string_view kRecoveryLabel = "Recovery required";
inline constexpr std::string_view kRecoverySummary =
    "Setup or restoration did not finish. Keep the backup intact; installation is not verified.";

// Used when the route's log is missing, or was written before the journal, or either file's
// metadata is unreadable.
inline constexpr std::string_view kAwaitingSessionLabel = "Awaiting a game session";
// {} = the log's file name.
inline constexpr std::string_view kAwaitingSessionSummary =
    "No current {} session was found after this setup. Launch the game and enter gameplay, then check again.";

// Only the ReShade route returns this, when the journal's mark gives an offset above zero. A log
// whose setup-time bytes are still there was never restarted.
inline constexpr std::string_view kFreshReshadeLabel = "Fresh ReShade session needed";
inline constexpr std::string_view kFreshReshadeSummary =
    "The log still contains a previous setup session. Restart this game normally to create a fresh log "
    "before verifying.";

// Chosen when the exe_path_key of the path logged in ReShade.log differs from the key of the
// executable being checked, before any probe runs.
inline constexpr std::string_view kDifferentExeLabel = "Different executable in log";
inline constexpr std::string_view kDifferentExeSummary =
    "ReShade.log belongs to another executable. This setup's loading is not yet verified.";

// Chosen by status_from_findings when any finding is "bad". This check takes precedence over a
// "Neural rendering ran:" finding.
inline constexpr std::string_view kNeedsAttentionLabel = "Session needs attention";
inline constexpr std::string_view kNeedsAttentionSummary =
    "The last session reported an integration problem. See the log findings below.";

// Chosen by status_from_findings only when no finding is "bad" and an "ok" finding starts with
// "Neural rendering ran:".
inline constexpr std::string_view kVerifiedLabel = "Verified in last session";
inline constexpr std::string_view kVerifiedSummary = "Neural rendering verified in your last session.";

// The fallback of status_from_findings when neither of the two labels above applies.
inline constexpr std::string_view kLoadingLabel = "Loading detected";
inline constexpr std::string_view kLoadingSummary =
    "The integration loaded; successful neural frame processing has not been verified yet.";

// This label has no paired summary constant in this set.
inline constexpr std::string_view kNeuralFailureLabel = "Neural rendering reported a failure";

inline constexpr std::string_view kForwarderLoadedLabel = "Loaded; frames not yet verified";
inline constexpr std::string_view kForwarderLoadedSummary =
    "The neural forwarder loaded. This alone does not confirm successful frame evaluation. Open Insert \xE2\x86\x92 "
    "Neural Rendering and enter gameplay.";

inline constexpr std::string_view kAwaitingNeuralLabel = "Awaiting neural activity";
inline constexpr std::string_view kAwaitingNeuralSummary =
    "OptiScaler loaded, but this log does not yet contain neural processing evidence. Enable DLSS or DLAA in game "
    "and check Insert \xE2\x86\x92 Neural Rendering.";

inline constexpr std::string_view kOptiScalerUpdated = "OptiScaler.log was updated after this setup.";

// session_status fails with this before touching any file when the path has no relative part, for
// example an empty path or a bare root.
inline constexpr std::string_view kExecutableFolderUnavailable = "Executable folder unavailable";

}  // namespace corvane::status_text
