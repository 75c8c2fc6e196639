// dispatcher.h — runs one request: checks its texts in a fixed order, hands
// the input mode and API choice to the engine's own environment
// (VELMORA_MODE, VELMORA_API), then runs the requested operation's flow.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/graphics_api.h"
#include "main/request.h"
#include "settings/quality_preset.h"
#include "util/error.h"

namespace corvane {

enum class InputMode : uint8_t { Feeder = 0, Native = 1, Auto = 2 };

// "feeder", "native", "auto", else "Unknown game input mode".
Result<InputMode> parse_input_mode(std::string_view text);

// Feeder and Native set VELMORA_MODE to "feeder" or "native"; Auto removes it.
void export_input_mode(InputMode mode);

// Sets VELMORA_API to "dx11" for DX11 and to "dx12" for anything else.
void export_api_choice(GraphicsApi api);

using OperationFlow = std::function<Result<nlohmann::json>(const Request&)>;

// The flow behind each operation name.
struct OperationFlows {
  OperationFlow executables;
  OperationFlow inspect;
  OperationFlow install;
  OperationFlow restore;
  OperationFlow diagnose;
};

// The engine's own flows (operations.h).
const OperationFlows& engine_flows();

// Validates `request` ("restore" ignores api, route, quality and inputMode),
// exports the choices, and returns the flow's value or the first error.
// Environment changes stay in place when a later check fails.
Result<nlohmann::json> dispatch_operation(Request request, const OperationFlows& flows);
Result<nlohmann::json> dispatch_operation(Request request);

}  // namespace corvane
