/*
 * Wraps one iconv descriptor that converts the named charset to UTF-8. decode feeds bytes through
 * it into a fixed buffer appended to the caller's string. reset and finish clear or flush the
 * descriptor's shift state.
 */
#include "platform/charset_decoder.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace corvane::platform {

struct CharsetDecoder::State {
  iconv_t cd;
};

// A State exists only after iconv_open succeeded, so `cd` is always a live descriptor to close.
void CharsetDecoder::StateFree::operator()(State* state) const {
  iconv_close(state->cd);
  delete state;
}

std::optional<CharsetDecoder> CharsetDecoder::open(std::string_view charset) {
  const iconv_t cd = iconv_open("UTF-8", std::string(charset).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  return CharsetDecoder(std::unique_ptr<State, StateFree>(new State{cd}));
}

DecodeStep CharsetDecoder::decode(std::string_view bytes, std::string& out) {
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (true) {
    char* to = buffer;
    size_t to_left = sizeof buffer;
    // E2BIG only means the 4096-byte buffer filled. The loop appends it and calls again from the
    // advanced `in`, so input of any length needs no size estimate.
    const size_t done = iconv(state_->cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<size_t>(to - buffer));
    const size_t consumed = bytes.size() - in_left;
    if (done != static_cast<size_t>(-1)) return {consumed, DecodeStop::End};
    if (errno == E2BIG) continue;
    // EINVAL is a character cut off by the end of `bytes` (Incomplete); any other error is
    // Invalid.
    return {consumed, errno == EINVAL ? DecodeStop::Incomplete : DecodeStop::Invalid};
  }
}

// An all-null call returns the descriptor to its initial shift state.
void CharsetDecoder::reset() { iconv(state_->cd, nullptr, nullptr, nullptr, nullptr); }

void CharsetDecoder::finish(std::string& out) {
  char buffer[64];
  char* to = buffer;
  size_t to_left = sizeof buffer;
  // A null input with an output buffer writes whatever bytes leave the shift state; nothing is
  // appended if that fails.
  if (iconv(state_->cd, nullptr, nullptr, &to, &to_left) != static_cast<size_t>(-1)) {
    out.append(buffer, static_cast<size_t>(to - buffer));
  }
}

}  // namespace corvane::platform
