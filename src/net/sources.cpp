/*
 * Applies the approved-source rule and builds the two client profiles from an Endpoints
 * configuration. check_approved_url parses a URL and then tests its scheme, host, credentials and
 * port. component_redirect_policy runs that check on every redirect target. download_client and
 * pcgw_client read active_endpoints(), build the options and label any build failure.
 */
#include "net/sources.h"

#include <chrono>

#include <fmt/format.h>

namespace corvane {

namespace {

using std::chrono::seconds;

bool is_approved(const Url& url, const Endpoints& endpoints) {
  // An IP-address host never equals a configured name; checked anyway so that
  // a misconfigured host list cannot let one through.
  return url.scheme() == "https" && !url.host().empty() && !url.host_is_ip() &&
         endpoints.is_approved_host(url.host()) && url.username().empty() && !url.has_password() &&
         (!url.port() || *url.port() == 443);
}

// Both profiles share the configuration's endpoint redirection (connect_to) and its CA file.
HttpClient::Options common_options(const Endpoints& endpoints) {
  HttpClient::Options options;
  options.connect_to = endpoints.connect_to;
  options.ca_file = endpoints.ca_file;
  return options;
}

}  // namespace

Result<Url> check_approved_url(std::string_view text, const Endpoints& endpoints) {
  auto url = Url::parse(text);
  if (!url) return url;
  if (!is_approved(*url, endpoints)) return fail(std::string(kUnapprovedUrlError));
  return url;
}

Result<Url> check_approved_url(std::string_view text) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  return check_approved_url(text, *endpoints);
}

Result<void> component_redirect_policy(const Url& next, const std::vector<Url>& visited) {
  // `visited` counts the first URL too: once it holds six URLs (the start plus five redirects),
  // the next hop is refused. Each hop is checked against active_endpoints() read afresh, and an
  // unreadable configuration refuses the hop.
  if (visited.size() > kMaxRedirectChain || !check_approved_url(next.href())) {
    return fail(std::string(kRedirectLeftApprovedSources));
  }
  return {};
}

Result<HttpClient> with_client_build_context(Result<HttpClient> built) {
  return std::move(built).map_error(with_context(std::string(kClientBuildError)));
}

std::string pcgw_user_agent(std::string_view project_page) { return fmt::format("{} (+{})", kUserAgent, project_page); }

HttpClient::Options download_client_options(const Endpoints& endpoints) {
  HttpClient::Options options = common_options(endpoints);
  options.user_agent = std::string(kUserAgent);
  // Only this profile sets connect_timeout and a redirect policy; pcgw_client_options leaves both
  // at the Options defaults.
  options.connect_timeout = seconds(20);
  options.head_wait = seconds(1200);
  options.body_wait = seconds(1200);
  options.redirect_policy = component_redirect_policy;
  return options;
}

Result<HttpClient::Options> pcgw_client_options(const Endpoints& endpoints) {
  auto page = endpoints.project_page_url();
  if (!page) return fail(std::move(page.error()));
  HttpClient::Options options = common_options(endpoints);
  options.user_agent = pcgw_user_agent(*page);
  options.head_wait = seconds(8);
  options.body_wait = seconds(8);
  return options;
}

Result<HttpClient> download_client() {
  // and_then skips the build when the configuration cannot be read, and that error also gets the
  // kClientBuildError context.
  return with_client_build_context(
      active_endpoints().and_then([](const Endpoints& e) { return HttpClient::build(download_client_options(e)); }));
}

Result<HttpClient> pcgw_client() {
  return with_client_build_context(active_endpoints().and_then(pcgw_client_options).and_then(HttpClient::build));
}

}  // namespace corvane
