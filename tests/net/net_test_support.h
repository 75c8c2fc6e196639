// net_test_support.h — small helpers shared by the lookup and download tests:
// a download client on the fake services, a recorder for retry waits, and a
// recorder for progress calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/retry_loop.h"
#include "net/sources.h"

namespace corvane::test {

// The download client profile over the configuration the fake services wrote.
inline HttpClient fake_download_client() {
  auto client = download_client();
  EXPECT_TRUE(client) << client.error().chain_text();
  return *client;
}

// Records every wait between attempts instead of sleeping through it.
class RecordedWaits {
 public:
  RecordedWaits() : scope_([this](std::chrono::seconds s) { waits.push_back(static_cast<int>(s.count())); }) {}
  std::vector<int> waits;

 private:
  ScopedRetryWait scope_;
};

struct ProgressCall {
  int percent;
  std::string message;
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
  return out << "(" << call.percent << ", \"" << call.message << "\")";
}

// A progress sink that remembers its calls.
struct ProgressLog {
  std::vector<ProgressCall> calls;
  void operator()(uint8_t percent, std::string_view message) { calls.push_back({percent, std::string(message)}); }
};

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace corvane::test
