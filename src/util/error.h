// error.h — the engine's one error type: a user-facing message with an
// optional wrapped cause, and Result<T>, the value-or-error every fallible
// function returns. chain_text() flattens the chain for the "error" event.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace corvane {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error that says `message` and keeps `cause` as the reason beneath it.
  static Error wrap(std::string message, Error cause) {
    Error outer(std::move(message));
    outer.cause_ = std::make_shared<const Error>(std::move(cause));
    return outer;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // "outer: inner: innermost".
  std::string chain_text() const {
    std::string text = message_;
    for (const Error* e = cause_.get(); e != nullptr; e = e->cause_.get()) {
      text += ": ";
      text += e->message_;
    }
    return text;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A value or the Error that prevented it. A thin class over tl::expected so
// that it can carry [[nodiscard]] (an alias cannot): dropping a Result drops
// a failure, so the compiler flags it. Discard on purpose with a cast to void
// and a comment saying why the failure does not matter.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using Base = tl::expected<T, Error>;
  using Base::Base;
  Result() = default;
  // From what tl::expected's own operations (map, map_error, ...) return.
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

// `return fail("...")` in a function returning Result<T>.
inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

// For map_error: wraps the passing error under `message`.
inline auto with_context(std::string message) {
  return [message = std::move(message)](Error cause) { return Error::wrap(message, std::move(cause)); };
}

}  // namespace corvane

// tl::expected's and_then insists that its continuation returns an expected
// and recognises only the exact template; a Result is one.
template <class T>
struct tl::detail::is_expected_impl<corvane::Result<T>> : std::true_type {};
