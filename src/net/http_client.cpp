/*
 * Implements HttpClient over libcurl. build prepares one share handle (DNS cache, TLS sessions and
 * connections, guarded by one mutex per kind), the connect-to list and the CA file name. Each call
 * goes through request, which checks the headers and follows redirects itself, running exchange
 * once per hop with a fresh easy handle. During a hop, libcurl's header, body and progress
 * callbacks fill one Exchange: the header callback parses the status and headers and spots
 * redirects, the body callback feeds the caller's sinks, and the progress callback enforces the
 * head and body waits.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "net/charset.h"
#include "net/http_texts.h"
#include "net/proxy_choice.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/trim.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Redirect policies set their own, lower limit; this one only guards against
// a policy that would follow forever.
constexpr size_t kRedirectHardLimit = 30;
// The receive buffer size (256 KiB) is only requested for GET.
constexpr long kReceiveBufferBytes = 262144;

std::optional<uint64_t> parse_content_length(std::string_view text) {
  // from_chars accepts no leading white space, so the text is trimmed first: "  42\t" gives 42,
  // while "" and "12abc" give nullopt.
  text = util::trim_spaces_and_tabs(text);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_followable_redirect(int status) {
  // Other 3xx statuses, 304 among them, are returned as ordinary answers.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The characters a header name may hold.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that would split the request or that libcurl would misread.
bool is_valid_header(const HttpHeader& header) {
  // A CR or LF in a value would start a new header line, and a NUL would end the C string that
  // libcurl reads.
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) return false;
  return std::none_of(header.value.begin(), header.value.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

// An empty list also yields a null pointer, so callers tell failure from emptiness by whether
// `lines` was empty.
SlistPtr make_slist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // A failed append leaves the old list in place, so it is freed here rather than leaked.
    if (!grown) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = grown;
  }
  return SlistPtr(list);
}

// Whether a connect_to entry ("HOST:PORT:...", an empty HOST for every host)
// pins the URL's host and port.
bool is_pinned(const std::vector<std::string>& connect_to, const Url& url, uint16_t port) {
  for (const std::string& entry : connect_to) {
    const size_t colon = entry.find(':');
    const std::string_view host = std::string_view(entry).substr(0, colon);
    const size_t port_end = colon == std::string::npos ? colon : entry.find(':', colon + 1);
    const std::string_view port_text = colon == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(entry).substr(colon + 1, port_end - colon - 1);
    const bool host_matches = host.empty() || util::equals_ignoring_ascii_case(host, url.host());
    const bool port_matches = port_text.empty() || port_text == std::to_string(port);
    if (host_matches && port_matches) return true;
  }
  return false;
}

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init must not run concurrently, so it runs exactly once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Method { Get, Head };

struct Sinks {
  const HeadFn* on_head = nullptr;
  const ChunkFn* on_chunk = nullptr;
  std::string* collect = nullptr;
};

// State of one request/answer exchange, shared with libcurl's callbacks.
struct Exchange {
  const HttpClient::Options* options = nullptr;
  // False when the client has no redirect policy; redirects are then returned as plain answers.
  bool follow_redirects = false;
  Sinks sinks;
  Clock::time_point start;
  // Time of the last sign of life after the head; the body wait counts from here.
  Clock::time_point last_data;
  // Decides which wait applies in on_progress and which outer message a transport failure gets.
  bool head_done = false;
  bool redirect = false;
  bool timed_out = false;
  // An error returned by a caller's callback; it takes precedence over libcurl's own failure code.
  std::optional<Error> callback_error;
  HttpResponse response;
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Each status line starts a fresh answer, so the headers of an interim 1xx answer are not mixed
  // into the final one.
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after an interim 1xx one, too).
    x.response.headers.clear();
    x.response.status = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      // The three digits after the first space: "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2
      // 200" gives 200; digits that do not parse leave status at 0.
      std::from_chars(code.data(), code.data() + code.size(), x.response.status);
    }
    return length;
  }
  if (!line.empty()) {
    // A folded continuation line is joined to the previous header's value with one space; one that
    // comes before any header is dropped.
    if (line.front() == ' ' || line.front() == '\t') {
      if (!x.response.headers.empty()) {
        x.response.headers.back().second += " ";
        x.response.headers.back().second += util::trim_spaces_and_tabs(line);
      }
      return length;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      x.response.headers.emplace_back(std::string(line.substr(0, colon)),
                                      std::string(util::trim_spaces_and_tabs(line.substr(colon + 1))));
    }
    return length;
  }
  if (x.response.status < 200) return length;  // end of an interim answer

  x.head_done = true;
  // The body wait starts counting when the head is complete.
  x.last_data = Clock::now();
  auto declared = x.response.header("Content-Length");
  x.response.content_length = declared ? parse_content_length(*declared) : std::nullopt;
  if (x.follow_redirects && is_followable_redirect(x.response.status) && x.response.header("Location")) {
    x.redirect = true;
    // Handing back fewer bytes than given makes libcurl abort the transfer; exchange checks
    // `redirect` first, so that abort is not reported as a failure.
    return 0;  // the body of a redirect is never read
  }
  if (x.sinks.on_head) {
    auto accepted = (*x.sinks.on_head)(x.response);
    if (!accepted) {
      x.callback_error = std::move(accepted.error());
      // The same abort, with the caller's error kept so that it is returned instead of a transport
      // error.
      return 0;
    }
  }
  return length;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  size_t length = size * count;
  x.last_data = Clock::now();
  std::string_view chunk(data, length);
  // Both sinks may be set; the chunk is collected before the callback sees it.
  if (x.sinks.collect) x.sinks.collect->append(chunk);
  if (x.sinks.on_chunk) {
    auto taken = (*x.sinks.on_chunk)(chunk);
    if (!taken) {
      x.callback_error = std::move(taken.error());
      return 0;
    }
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& x = *static_cast<Exchange*>(user);
  Clock::time_point now = Clock::now();
  // Before the head, the whole time since the start is measured against head_wait; after it, only
  // the silence since the last data is measured against body_wait. A nonzero return aborts the
  // transfer.
  bool late = x.head_done ? now - x.last_data > x.options->body_wait : now - x.start > x.options->head_wait;
  if (late) {
    x.timed_out = true;
    return 1;
  }
  return 0;
}

// Groups libcurl's codes into a few causes; any code not listed becomes the generic connection
// failure.
std::string_view transport_cause(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return http_text::kConnectFailed;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return http_text::kProxyFailed;
    case CURLE_OPERATION_TIMEDOUT: return http_text::kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return http_text::kTlsFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return http_text::kConnectionClosed;
    default: return http_text::kConnectionFailed;
  }
}

// A transport failure: no answer head (transient "error sending request") or
// a body that broke off (transient by its cause). libcurl's own detail sits
// innermost; it never holds a request header.
Error transport_error(const Exchange& x, CURLcode code, const Url& url, const char* detail) {
  // Without a head the request was never answered; with one, the body broke off.
  std::string_view outer = x.head_done ? http_text::kBodyFailed : http_text::kSendFailed;
  // A timeout is reported as such, replacing libcurl's detail for the abort made in on_progress.
  if (x.timed_out)
    return Error::wrap(fmt::format(fmt::runtime(outer), url.href()), Error(std::string(http_text::kTimedOut)));
  // libcurl may leave the error buffer empty; its generic text for the code is used then.
  std::string detail_text = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  Error cause = Error::wrap(std::string(transport_cause(code)), Error(detail_text));
  return Error::wrap(fmt::format(fmt::runtime(outer), url.href()), std::move(cause));
}

Error redirect_error(const Url& from, Error cause) {
  return Error::wrap(fmt::format(http_text::kRedirectFailed, from.href()), std::move(cause));
}

}  // namespace

struct HttpClient::Impl {
  Options options;
  CURLSH* share = nullptr;
  SlistPtr connect_to;
  std::optional<platform::ManualProxySettings> manual_proxy;
  std::string ca_file_text;  // UTF-8, as libcurl takes a file name
  // One mutex per lock kind, indexed by curl_lock_data; mutable because the lock callbacks only
  // receive a const Impl.
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<const Impl*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<const Impl*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  struct Hop {
    HttpResponse response;
    std::optional<std::string> location;  // set when the answer is a redirect to follow
  };

  Result<Hop> exchange(Method method, const Url& url, const HttpHeaders& headers, const Sinks& sinks) const;
  Result<HttpResponse> request(Method method, std::string_view url_text, const HttpHeaders& headers,
                               const Sinks& sinks) const;
};

Result<HttpClient::Impl::Hop> HttpClient::Impl::exchange(Method method, const Url& url, const HttpHeaders& headers,
                                                         const Sinks& sinks) const {
  // Each hop gets a fresh easy handle; DNS, TLS sessions and connections carry over through
  // `share`.
  EasyPtr easy(curl_easy_init());
  std::vector<std::string> lines;
  for (const HttpHeader& h : headers) {
    // libcurl sends a header with an empty value only in the "Name;" form.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  SlistPtr header_list = make_slist(lines);
  if (!easy || (!lines.empty() && !header_list)) return fail("could not start an HTTP request: out of memory");

  Exchange x;
  x.options = &options;
  // redirect_policy is callable, so a set policy means redirects are followed here.
  x.follow_redirects = static_cast<bool>(options.redirect_policy);
  x.sinks = sinks;
  // Zero-filled so that detail[0] can be tested even if libcurl writes nothing.
  std::array<char, CURL_ERROR_SIZE> detail{};

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.href().c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl's own following stays off; request follows each hop itself, so the policy and the
  // header stripping apply to every hop.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  // TLS 1.2 is the lowest version offered.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  // Pinned hosts must never go through a proxy: the pin would be bypassed and
  // the name looked up elsewhere.
  const uint16_t port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
  const ProxyChoice proxy = choose_proxy(
      {url.scheme(), url.host(), port, is_pinned(options.connect_to, url, port), environment_names_proxy(url.scheme())},
      manual_proxy);
  // For the Environment choice CURLOPT_PROXY stays unset, leaving libcurl to read the proxy
  // variables itself.
  if (proxy.kind != ProxyChoice::Kind::Environment) curl_easy_setopt(h, CURLOPT_PROXY, proxy.url.c_str());
  if (options.ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_text.c_str());
    // A CA made for tests publishes no revocation list, which Schannel would
    // otherwise take for an unknown revocation status; other backends ignore this.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  } else {
    // Without a CA file the operating system's certificate store is used.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  // Keeps the proxy's CONNECT answer out of on_header_line, so only the target's head is parsed.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  if (method == Method::Head) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail.data());

  x.response.url = url.href();  // the head callback sees which URL answers
  x.start = Clock::now();
  CURLcode code = curl_easy_perform(h);
  // A redirect is checked before anything else because its deliberate abort also leaves a failure
  // code.
  if (x.redirect) {
    std::optional<std::string> location = x.response.header("Location");
    return Hop{std::move(x.response), std::move(location)};
  }
  if (x.callback_error) return fail(std::move(*x.callback_error));
  // timed_out is checked too, so a transfer stopped by on_progress never counts as a success.
  if (code != CURLE_OK || x.timed_out) return fail(transport_error(x, code, url, detail.data()));
  return Hop{std::move(x.response), std::nullopt};
}

Result<HttpResponse> HttpClient::Impl::request(Method method, std::string_view url_text,
                                               const HttpHeaders& request_headers, const Sinks& sinks) const {
  auto first = Url::parse(url_text);
  if (!first) return fail(std::move(first.error()));
  for (const HttpHeader& header : request_headers) {
    // Every header is checked once, before the first hop.
    if (!is_valid_header(header)) return fail(fmt::format(http_text::kBadHeader, header.name));
  }
  HttpHeaders headers = request_headers;
  // The policy receives every URL of the chain so far, the first one included.
  std::vector<Url> visited{*first};
  Url current = *first;
  for (;;) {
    // Checked on every hop, since a redirect may point to another scheme.
    if (current.scheme() != "https" && current.scheme() != "http") {
      return fail(fmt::format("unsupported URL scheme \"{}\"", current.scheme()));
    }
    auto hop = exchange(method, current, headers, sinks);
    if (!hop) return fail(std::move(hop.error()));
    if (!hop->location) return std::move(hop->response);

    auto next = current.resolve(*hop->location);
    if (!next) return fail(redirect_error(current, std::move(next.error())));
    // `visited` holds the first URL plus each URL followed, so at most 30 redirects are followed
    // before this limit refuses the next.
    if (visited.size() > kRedirectHardLimit) {
      return fail(redirect_error(current, Error(std::string(http_text::kTooManyRedirects))));
    }
    auto allowed = options.redirect_policy(*next, visited);
    if (!allowed) return fail(redirect_error(current, std::move(allowed.error())));
    if (!next->same_origin(current)) {
      // Sensitive headers leave the chain for good; a later redirect back to the first origin does
      // not bring them back.
      std::erase_if(headers, [](const HttpHeader& h) { return h.sensitive; });
    }
    visited.push_back(*next);
    current = *next;
  }
}

std::string HttpResponse::status_text() const { return http_text::status_text(status); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first header with that name, compared ignoring ASCII case, wins.
    if (util::equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

Result<HttpClient> HttpClient::build(Options options) {
  init_curl_once();
  auto impl = std::make_shared<Impl>();
  if (options.ca_file) {
    const std::string shown = util::path_text_lossy(*options.ca_file);
    // Reading one byte proves the CA file readable at build time, so the problem is not first
    // found on a request.
    auto readable = platform::read_file_range(*options.ca_file, 0, 1);
    if (!readable) return fail(Error::wrap(fmt::format("cannot read the CA file {}", shown), readable.error()));
    auto text = util::path_text_exact(*options.ca_file);
    // libcurl takes the CA file name as text, so a name that is not valid Unicode is refused here.
    if (!text) return fail(fmt::format("cannot read the CA file {}: its name is not valid Unicode", shown));
    impl->ca_file_text = std::move(*text);
  }
  impl->share = curl_share_init();
  if (!impl->share) return fail("could not set up libcurl");
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, data);
  }
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  // The callbacks reach the locks through this pointer; the Impl sits behind a shared_ptr, so its
  // address stays put when HttpClient moves.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, static_cast<const Impl*>(impl.get()));
  if (!options.connect_to.empty()) {
    impl->connect_to = make_slist(options.connect_to);
    if (!impl->connect_to) return fail("could not set up libcurl");
  }
  // Manual proxy settings passed in options take the place of the platform's.
  impl->manual_proxy = options.manual_proxy ? options.manual_proxy : platform::manual_proxy_settings();
  // The options are moved only after the connect-to list has been built from them.
  impl->options = std::move(options);
  return HttpClient(std::move(impl));
}

Result<HttpResponse> HttpClient::head(std::string_view url, const HttpHeaders& headers) const {
  return impl_->request(Method::Head, url, headers, Sinks{});
}

Result<HttpResponse> HttpClient::get_text(std::string_view url, const HttpHeaders& headers) const {
  std::string raw;
  Sinks sinks;
  sinks.collect = &raw;
  auto response = impl_->request(Method::Get, url, headers, sinks);
  // Only get_text decodes the body by its Content-Type; get_stream passes raw chunks.
  if (response) response->body = decode_text_body(raw, response->header("Content-Type").value_or(""));
  return response;
}

Result<HttpResponse> HttpClient::get_stream(std::string_view url, const HttpHeaders& headers, const HeadFn& on_head,
                                            const ChunkFn& on_chunk) const {
  Sinks sinks;
  // An empty std::function counts as no callback at all.
  sinks.on_head = on_head ? &on_head : nullptr;
  sinks.on_chunk = on_chunk ? &on_chunk : nullptr;
  return impl_->request(Method::Get, url, headers, sinks);
}

const HttpClient::Options& HttpClient::options() const { return impl_->options; }

}  // namespace corvane
