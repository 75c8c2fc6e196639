// charset_decoder.h — bytes of one named charset to UTF-8 through the
// system's own converters: the C library's iconv off Windows, Windows' code
// pages (UTF-16 decoded here) on Windows. Which label means which charset,
// and what becomes of a byte that does not decode, is the caller's rule.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

enum class DecodeStop {
  End,         // every byte decoded
  Invalid,     // the bytes at `consumed` are no character of the charset
  Incomplete,  // a character at `consumed` is cut short by the end
};

struct DecodeStep {
  size_t consumed = 0;  // bytes decoded before the stop
  DecodeStop stop = DecodeStop::End;
};

class CharsetDecoder {
 public:
  // nullopt when the system knows no charset by this name (iconv's names:
  // "WINDOWS-1252", "ISO-8859-15", "KOI8-R", "CP932", "GB18030",
  // "UTF-16LE" ...; any case).
  static std::optional<CharsetDecoder> open(std::string_view charset);

  // Appends to `out` the UTF-8 of as much of `bytes` as decodes, up to the
  // end or the first stop.
  DecodeStep decode(std::string_view bytes, std::string& out);
  // Back to the initial state (no shift), after the caller skipped a byte.
  void reset();
  // Appends what a charset with shift states still holds at the end.
  void finish(std::string& out);

 private:
  struct State;
  struct StateFree {
    void operator()(State* state) const;
  };
  explicit CharsetDecoder(std::unique_ptr<State, StateFree> state) : state_(std::move(state)) {}
  std::unique_ptr<State, StateFree> state_;
};

}  // namespace corvane::platform
