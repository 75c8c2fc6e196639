// seam_window.h — searching text that arrives in pieces: each piece is seen
// joined to the last bytes of the ones before it, so a match that a seam
// cuts in two is still seen whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::util {

class SeamWindow {
 public:
  // `overlap`: the longest match searched for, less one byte.
  explicit SeamWindow(size_t overlap) : overlap_(overlap) {}

  // The piece behind the kept end of the earlier ones; valid until the next call.
  std::string_view add(std::string_view piece) {
    window_.erase(0, window_.size() > overlap_ ? window_.size() - overlap_ : 0);
    window_.append(piece);
    return window_;
  }

 private:
  size_t overlap_;
  std::string window_;
};

}  // namespace corvane::util
