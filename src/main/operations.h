// operations.h — the seam between the dispatcher and the operation flows:
// one entry per operation, each taking the validated request and returning
// the JSON value of the result line.
#pragma once

#include <nlohmann/json.hpp>

#include "main/request.h"
#include "util/error.h"

namespace corvane {

Result<nlohmann::json> run_executables(const Request& request);
Result<nlohmann::json> run_inspect(const Request& request);
Result<nlohmann::json> run_install_request(const Request& request);
Result<nlohmann::json> run_restore(const Request& request);
Result<nlohmann::json> run_diagnose(const Request& request);

}  // namespace corvane
