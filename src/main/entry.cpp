#include "main/entry.h"

#include <exception>
#include <memory>

#include "core/events.h"
#include "main/dispatcher.h"
#include "main/request.h"
#include "platform/standard_streams.h"
#include "util/caught_exception.h"
#include "util/utf8.h"

namespace corvane {
namespace {

constexpr size_t kMemoryReserveBytes = 256 * 1024;

Result<std::string> read_request_text(const RequestSource& source) {
  auto bytes = source(kMaxRequestBytes);
  if (!bytes) return bytes;
  // A longer source is cut here too, so the limit holds whatever it returns.
  if (bytes->size() > kMaxRequestBytes) bytes->resize(kMaxRequestBytes);
  if (!util::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

int run_engine() {
  platform::prepare_standard_streams();
  return run_engine(platform::read_standard_input);
}

int run_engine(const RequestSource& source) {
  // Given back when memory runs out, so that the error line can be built.
  auto reserve = std::make_unique<char[]>(kMemoryReserveBytes);
  try {
    auto outcome = read_request_text(source)
                       .and_then([](const std::string& text) { return parse_request(text); })
                       .and_then([](Request request) { return dispatch_operation(std::move(request)); });
    if (outcome) {
      emit_result_event(std::move(*outcome));
      return 0;
    }
    emit_error_event(outcome.error().chain_text());
  } catch (...) {
    // An exception that escaped the run (a step's is its failure already)
    // still ends with the error line: kOutOfMemoryMessage or
    // kUnexpectedFailureMessage.
    reserve.reset();
    emit_error_event(caught_exception_text(std::current_exception()));
  }
  return 1;
}

}  // namespace corvane
