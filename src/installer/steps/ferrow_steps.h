// ferrow_steps.h — one neural add-on at a time: the Ferrow DLSS add-on step
// (the newest stable "renodx-dlss-RQ-" build of the add-on repository), and
// the three steps that clear the way when one neural add-on replaces another.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/version_order.h"
#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kFerrowAddon = "renodx-dlss.addon64";
// Written whenever the step installs the add-on or finds it current; only
// the removal step touches it again.
inline constexpr std::string_view kFerrowChosenMarker = "renodx-dlss.addon64.chosen.velmora";
inline constexpr std::string_view kFerrowTagPrefix = "renodx-dlss-RQ-";

// In the game folder: the Neural Upstream add-on, then the DX11 bridge under
// its current and its older name.
inline constexpr std::array<std::string_view, 3> kFerrowReplacedAddons = {"nvngx.dll.addon64", "ruza5-bridge.addon64",
                                                                          "ruza5-dx11-bridge.addon64"};

inline constexpr std::string_view kForeignFerrowRefusal =
    "{} is in this game but was not placed by this tool, and two neural add-ons cannot run together. Remove it by "
    "hand, or choose Ferrow's add-on under Advanced.";

// A scraped Ferrow tag as a candidate: a digit right after the prefix and no
// pre-release marker; nullopt for every other tag.
std::optional<TaggedVersion> next_stable_tag(std::string_view tag);

// "Ferrow DLSS add-on": the newest stable Ferrow build (API first, then the
// release pages) into the add-on folder with its marker and the chosen
// marker; a copy without a readable marker is left alone.
Result<StepFiles> install_ferrow_addon(const StepContext& context);

// "Remove the Ferrow DLSS add-on (another neural add-on replaces it)": the
// add-on and its markers; refuses, deleting nothing, when the add-on has no
// marker (someone else placed it).
Result<StepFiles> remove_ferrow_addon(const StepContext& context);

// "Remove add-ons Ferrow's replaces (Neural Upstream, DX11 bridge)": each of
// kFerrowReplacedAddons in the game folder, whoever placed it.
Result<StepFiles> remove_addons_ferrow_replaces(const StepContext& context);

// "Remove the RenoDX DLSS 5 add-on (another neural add-on replaces it)": the
// DLSS 5 add-on and its two markers, marked or not.
Result<StepFiles> remove_renodx_ruza5_addon(const StepContext& context);

}  // namespace corvane
