/*
 * Turns a parsed request into one operation run. Restore's choices are first reset, then quality
 * and input mode are checked and the mode exported. The flow is then looked up by operation name,
 * the API choice exported, and only then is the flow called. VELMORA_MODE and VELMORA_API are set
 * in this process's environment before the flow runs, and they stay set when a later step fails.
 */
#include "main/dispatcher.h"

#include "main/operations.h"
#include "platform/env.h"

namespace corvane {
namespace {

constexpr std::string_view kModeVariable = "VELMORA_MODE";
constexpr std::string_view kApiVariable = "VELMORA_API";

// The flow for an operation name, or null when the name is not one.
const OperationFlow* flow_for(std::string_view operation, const OperationFlows& flows) {
  if (operation == "inspect") return &flows.inspect;
  if (operation == "install") return &flows.install;
  if (operation == "restore") return &flows.restore;
  if (operation == "diagnose") return &flows.diagnose;
  if (operation == "executables") return &flows.executables;
  return nullptr;
}

// "auto" leaves VELMORA_API untouched, so a value set earlier in the process stays in place.
Result<void> export_api_text(std::string_view api) {
  if (api == "auto") return {};
  if (api == "dx11") {
    export_api_choice(GraphicsApi::Dx11);
    return {};
  }
  if (api == "dx12") {
    export_api_choice(GraphicsApi::Dx12);
    return {};
  }
  return fail("Unknown graphics API");
}

}  // namespace

Result<InputMode> parse_input_mode(std::string_view text) {
  if (text == "feeder") return InputMode::Feeder;
  if (text == "native") return InputMode::Native;
  if (text == "auto") return InputMode::Auto;
  return fail("Unknown game input mode");
}

void export_input_mode(InputMode mode) {
  switch (mode) {
    case InputMode::Feeder: platform::set_env(kModeVariable, "feeder"); return;
    case InputMode::Native: platform::set_env(kModeVariable, "native"); return;
    case InputMode::Auto: platform::remove_env(kModeVariable); return;
  }
}

void export_api_choice(GraphicsApi api) { platform::set_env(kApiVariable, api == GraphicsApi::Dx11 ? "dx11" : "dx12"); }

const OperationFlows& engine_flows() {
  // Positional initialisation: the order must follow the fields of OperationFlows, executables
  // first, or an operation name would run another operation's flow.
  static const OperationFlows flows{run_executables, run_inspect, run_install_request, run_restore, run_diagnose};
  return flows;
}

Result<nlohmann::json> dispatch_operation(Request request, const OperationFlows& flows) {
  // Restore ignores the caller's choices, so the checks below judge default_auto() values rather
  // than the caller's texts.
  if (request.operation == "restore") {
    request.api = default_auto();
    request.route = default_auto();
    request.quality = default_auto();
    request.inputMode = default_auto();
  }
  if (auto quality = parse_quality_preset(request.quality); !quality) return fail(std::move(quality.error()));
  auto mode = parse_input_mode(request.inputMode);
  if (!mode) return fail(std::move(mode.error()));
  // The mode is exported before the operation name is checked, so even an unknown operation leaves
  // VELMORA_MODE changed.
  export_input_mode(*mode);
  const OperationFlow* flow = flow_for(request.operation, flows);
  if (flow == nullptr) return fail("Unknown RUZA5 operation");
  // An unknown API is caught only after VELMORA_MODE has been set and the flow found.
  if (auto exported = export_api_text(request.api); !exported) return fail(std::move(exported.error()));
  return (*flow)(request);
}

Result<nlohmann::json> dispatch_operation(Request request) {
  return dispatch_operation(std::move(request), engine_flows());
}

}  // namespace corvane
