// sources.h — where component traffic may go and how its clients are built:
// the approved-source rule, the redirect policy of component requests, and
// the two client profiles of an install (download_client for every component
// request, pcgw_client for PCGamingWiki).
#pragma once

#include <string_view>
#include <vector>

#include "core/endpoints.h"
#include "core/url.h"
#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kUnapprovedUrlError = "This component URL is outside the approved HTTPS sources";
inline constexpr std::string_view kRedirectLeftApprovedSources = "Component redirect left the approved HTTPS sources";
inline constexpr std::string_view kClientBuildError = "cannot build HTTP client";
inline constexpr std::string_view kUserAgent = "Velmora/0.14.32";
// The chain, first request URL included, may hold this many URLs before the
// next redirect is refused: at most five redirects per request.
inline constexpr size_t kMaxRedirectChain = 5;

// The parsed URL when it is https on an approved host, with no user name, no
// password and no port other than 443. An unparsable URL gives the parser's
// error unchanged; any other refusal gives kUnapprovedUrlError.
Result<Url> check_approved_url(std::string_view url, const Endpoints& endpoints);
// The same against active_endpoints(); an unreadable configuration refuses.
Result<Url> check_approved_url(std::string_view url);

// The redirect hook of component requests: refuses with
// kRedirectLeftApprovedSources when `visited` already holds more than five
// URLs or `next` is not approved.
Result<void> component_redirect_policy(const Url& next, const std::vector<Url>& visited);

// A built client passes through; a failure becomes kClientBuildError with the
// client's error as its cause.
Result<HttpClient> with_client_build_context(Result<HttpClient> built);

// "Velmora/0.14.32 (+<project page>)".
std::string pcgw_user_agent(std::string_view project_page);

// The settings of each profile over a configuration; tests shorten the waits.
HttpClient::Options download_client_options(const Endpoints& endpoints);
// Fails when the project page address is not configured.
Result<HttpClient::Options> pcgw_client_options(const Endpoints& endpoints);

// The two profiles over active_endpoints(), each through
// with_client_build_context.
Result<HttpClient> download_client();
Result<HttpClient> pcgw_client();

}  // namespace corvane
