#include "main/operations.h"

#include <string_view>

#include <fmt/format.h>

namespace corvane {
namespace {

Result<nlohmann::json> not_built(std::string_view operation) {
  return fail(fmt::format("The {} operation is not built yet in this engine version.", operation));
}

}  // namespace

Result<nlohmann::json> run_executables(const Request&) { return not_built("executables"); }
Result<nlohmann::json> run_inspect(const Request&) { return not_built("inspect"); }
Result<nlohmann::json> run_install(const Request&) { return not_built("install"); }
Result<nlohmann::json> run_restore(const Request&) { return not_built("restore"); }
Result<nlohmann::json> run_diagnose(const Request&) { return not_built("diagnose"); }

}  // namespace corvane
