// feeder_steps.h — RUZA5-Feeder's two steps: "RUZA5-Feeder", which installs
// one fixed release, checked against the SHA-256 its release notes print, in
// the layout the game needs (its add-on, its shader and, for the host64
// layout, the 64-bit helper), and its removal from a game that now has DLSS
// of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

// The one release the engine installs; it never looks for a newer one.
inline constexpr std::string_view kFeederTag = "v1.19.0";
// Beside the Feeder's add-on (and its helper in host64): the tag placed.
inline constexpr std::string_view kFeederMarker = "ruza5-feed.velmora";
inline constexpr std::string_view kFeederShader = "RUZA5_Feed.fx";
inline constexpr std::string_view kFeederHelper = "ruza5-feed-host64.exe";

// The first member whose last path part ("\" read as "/") equals `file_name`
// ignoring ASCII case: its full name, or none.
std::optional<std::string> find_zip_member(const std::vector<std::string>& names, std::string_view file_name);

// True when `folder`'s ruza5-feed.velmora reads, trimmed, as `version`.
bool feeder_marker_current(std::string_view version, const std::filesystem::path& folder);

// The SHA-256 a release record's notes print: the first 64-digit hex word of
// its "body", lower-cased; none without a text body or such a word.
std::optional<std::string> release_notes_digest(const nlohmann::json& release);

// The step function of StepId::InstallFeeder. A digest that differs from the
// release notes' fails before anything is placed; later failures leave what
// was written for the install's restore.
Result<StepFiles> install_feeder(const StepContext& context);

// The step function of StepId::RemoveFeeder: the add-ons and the shader go,
// with the Feeder's techniques in ReShadePreset.ini, only when the game
// folder's marker shows the engine placed them; a Feeder without it is left
// alone.
Result<StepFiles> remove_feeder(const StepContext& context);

}  // namespace corvane
