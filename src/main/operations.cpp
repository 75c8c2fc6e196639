#include "main/operations.h"

#include <string_view>

#include <fmt/format.h>

#include "main/target.h"

namespace corvane {
namespace {

// The flows still to come settle their target first, so a bad target is
// reported the same way it will be once they exist.
Result<nlohmann::json> settled_but_not_built(const Request& request, std::string_view operation) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  return fail(fmt::format("The {} operation is not built yet in this engine version.", operation));
}

}  // namespace

Result<nlohmann::json> run_executables(const Request& request) { return list_executables(request.target); }
Result<nlohmann::json> run_inspect(const Request& request) { return settled_but_not_built(request, "inspect"); }
Result<nlohmann::json> run_install(const Request& request) { return settled_but_not_built(request, "install"); }
Result<nlohmann::json> run_restore(const Request& request) { return settled_but_not_built(request, "restore"); }
Result<nlohmann::json> run_diagnose(const Request& request) { return settled_but_not_built(request, "diagnose"); }

}  // namespace corvane
