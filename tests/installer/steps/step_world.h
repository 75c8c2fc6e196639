// step_world.h — one install step run against the fake services: a temporary
// game folder with its executable, a work folder, a temporary LOCALAPPDATA
// (so the download cache starts empty), recorded retry waits, recorded
// progress calls and captured event lines.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/events.h"
#include "game/game_info.h"
#include "installer/step_contract.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/net_test_support.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane::test {

class StepWorld {
 public:
  StepWorld() {
    fs::create_directories(work);
    game.exe = game_dir / "Game.exe";
    write_file(game.exe, "MZ");
  }

  template <class Step>
  Result<StepFiles> run(Step step) {
    const StepContext context{client, game, work, progress};
    return step(context);
  }

  // Writes a file of the game folder, creating parent folders.
  fs::path put(const fs::path& relative, std::string_view bytes) const {
    write_file(game_dir / relative, bytes);
    return game_dir / relative;
  }
  std::string read(const fs::path& relative) const { return read_file(game_dir / relative); }
  bool exists(const fs::path& relative) const { return fs::exists(game_dir / relative); }

  std::vector<std::string> progress_messages() const {
    std::vector<std::string> messages;
    for (const ProgressCall& call : progress.calls) messages.push_back(call.message);
    return messages;
  }
  bool progressed(int percent, std::string_view message) const {
    return std::count(progress.calls.begin(), progress.calls.end(), ProgressCall{percent, std::string(message)}) > 0;
  }

  // Every file left anywhere under `folder` whose name ends like a temporary file.
  static std::vector<fs::path> temporary_files(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".part") || name.ends_with(".corvane-part")) found.push_back(it->path());
    }
    return found;
  }

  // GET requests that reached a file host or the ReShade site's downloads.
  size_t downloads() const {
    size_t count = 0;
    for (const auto& request : net.requests()) {
      count += request.method == "GET" &&
               (request.host == net.host(HostRole::GithubFiles2) || request.target.starts_with("/downloads/") ||
                request.host == net.host(HostRole::GithubRaw));
    }
    return count;
  }

  TempDir dir;
  ScopedEnv local_app_data{"LOCALAPPDATA", (dir / "appdata").c_str()};
  ScopedEnv no_api{"VELMORA_NO_API", nullptr};
  ScopedEnv renodx_tag{"VELMORA_RENODX_TAG", nullptr};
  ScopedEnv renodx_soft{"VELMORA_RENODX_TAG_SOFT", nullptr};
  ScopedEnv renodx_stable{"VELMORA_RENODX_STABLE", nullptr};
  fs::path game_dir = dir / "Game";
  fs::path work = dir / "work";
  FakeServices net;
  HttpClient client = fake_download_client();
  RecordedWaits waits;
  ProgressLog progress;
  std::ostringstream captured;
  ScopedEventCapture capture{captured};
  GameInfo game;
};

}  // namespace corvane::test
