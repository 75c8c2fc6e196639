// An install through the built binary whose hosts are not pinned, so that
// only a proxy named by the environment can reach them: every request the
// services answer arrives through the proxy's tunnels.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "support/connect_proxy.h"
#include "support/fake_services.h"
#include "support/install_world.h"
#include "support/native_road.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using nlohmann::json;

TEST(InstallThroughProxy, EveryRequestTravelsThroughTheProxyTheEnvironmentNames) {
  test::FakeServices net;
  (void)test::publish_native_road(net);
  // Without the connect_to entry the hosts are not pinned to the fake services, so the proxy is
  // the only way to reach them.
  net.edit_endpoints([](json& endpoints) { endpoints.erase("connect_to"); });
  test::TempDir logs;
  const test::ConnectProxy proxy(test::approved_hosts_to(net.port()), logs / "proxy.log");

  test::InstallWorld w;
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
  // Clears the other proxy variables, so that HTTPS_PROXY alone names the proxy and no NO_PROXY
  // entry lets a host skip it.
  for (const char* name : {"https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
    w.world.set_env(name, std::nullopt);
  }
  w.world.set_env("HTTPS_PROXY", fmt::format("http://127.0.0.1:{}", proxy.port()));
  const auto run = w.world.run("install");
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;

  const auto tunnels = proxy.requests();
  ASSERT_FALSE(tunnels.empty());
  std::set<std::string> tunnelled;
  std::string log;
  for (const std::string& line : tunnels) {
    log += line + "\n";
    ASSERT_TRUE(line.starts_with("CONNECT ") && line.ends_with(":443 HTTP/1.1")) << line;
    // Strips the 8 characters of "CONNECT " and the 13 of ":443 HTTP/1.1"; "CONNECT h:443
    // HTTP/1.1" has 22 characters, so this takes substr(8, 1), which is "h".
    tunnelled.insert(line.substr(8, line.size() - 8 - 13));
  }
  // The proxy's log file must hold exactly the lines it reports, each ending in a newline.
  EXPECT_EQ(test::read_file(logs / "proxy.log"), log);
  const auto answered = net.requests();
  ASSERT_FALSE(answered.empty());
  for (const test::FakeRequest& request : answered) {
    EXPECT_TRUE(tunnelled.count(request.host)) << request.host << request.target << " came without the proxy";
  }
  // The proxy may only tunnel to hosts that the default endpoints approve.
  for (const std::string& host : tunnelled) EXPECT_TRUE(default_endpoints().is_approved_host(host)) << host;
}

}  // namespace
}  // namespace corvane
