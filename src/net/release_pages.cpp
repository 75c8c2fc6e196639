/*
 * Reads GitHub's public release pages on the web host named by active_endpoints() and picks data
 * out of their HTML with RE2. find_release_asset reads one release's expanded asset list and
 * returns the first download link whose name fits the caller's pattern. list_release_tags walks
 * the numbered release list pages and gathers the tags of one prefix. Every page read goes through
 * http_get_text, so its approval check, retries and errors pass through unchanged.
 */
#include "net/release_pages.h"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/endpoints.h"
#include "net/web_requests.h"

namespace corvane {
namespace {

// Escapes RE2 metacharacters so that a tag, repository or prefix such as "v1.2" matches literally;
// an unescaped "." would match any character.
std::string quote(std::string_view text) { return RE2::QuoteMeta(re2::StringPiece(text.data(), text.size())); }

Result<std::string> web_url(std::string_view path) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  return endpoints->url(HostRole::GithubWeb, path);
}

// Appends every tag the page links that `result` does not hold yet; returns
// how many links matched, known ones included.
size_t collect_tags(const std::string& page, const RE2& link, std::vector<std::string>& result) {
  re2::StringPiece rest(page);
  std::string tag;
  size_t matches = 0;
  // FindAndConsume moves `rest` past each match, so every link on the page is seen once, and the
  // single capture group fills `tag`.
  while (RE2::FindAndConsume(&rest, link, &tag)) {
    ++matches;
    if (std::find(result.begin(), result.end(), tag) == result.end()) result.push_back(tag);
  }
  return matches;
}

}  // namespace

Result<std::string> find_release_asset(const HttpClient& client, std::string_view repository, std::string_view tag,
                                       std::string_view name_pattern) {
  auto page_url = web_url(fmt::format("/{}/releases/expanded_assets/{}", repository, tag));
  if (!page_url) return fail(std::move(page_url.error()));
  auto page = http_get_text(client, *page_url);
  if (!page) return fail(std::move(page.error()));

  // The repository is group 1 and the name group 2 whatever groups the
  // caller's pattern holds, since groups are numbered by their opening
  // parenthesis.
  const RE2 link(fmt::format(R"(/(?P<repo>[^/"]+/[^/"]+)/releases/download/{}/(?P<name>{}))", quote(tag), name_pattern),
                 RE2::Quiet);
  if (!link.ok()) return fail(fmt::format("invalid asset pattern {}: {}", name_pattern, link.error()));
  std::string linked_repository;
  std::string name;
  // PartialMatch stops at the first fitting link on the page, so page order decides between
  // several matching assets.
  if (!RE2::PartialMatch(*page, link, &linked_repository, &name)) {
    return fail(fmt::format("no asset matching {} in {} {}", name_pattern, repository, tag));
  }
  return web_url(fmt::format("/{}/releases/download/{}/{}", linked_repository, tag, name));
}

Result<std::vector<std::string>> list_release_tags(const HttpClient& client, std::string_view repository,
                                                   std::string_view prefix, size_t page_limit) {
  // The repository is escaped as well, so only links into the requested repository count; the
  // captured tag is the prefix followed by letters, digits, '.', '_' or '-'.
  const RE2 link(fmt::format("/{}/releases/tag/({}[A-Za-z0-9._-]*)", quote(repository), quote(prefix)), RE2::Quiet);
  if (!link.ok()) return fail(fmt::format("invalid release tag pattern: {}", link.error()));
  auto read_page = [&](size_t n) -> Result<std::string> {
    auto url = web_url(fmt::format("/{}/releases?page={}", repository, n));
    if (!url) return fail(std::move(url.error()));
    return http_get_text(client, *url);
  };

  std::vector<std::string> tags;
  for (size_t n = 1; n <= page_limit; ++n) {
    auto page = read_page(n);
    if (!page) return fail(std::move(page.error()));
    if (collect_tags(*page, link, tags) == 0) {
      // Older releases of the series may follow a page of other series.
      if (page->find("/releases/tag/") != std::string::npos) continue;
      break;
    }
    // Example with page_limit 6: pages 1 and 2 link only other series, and page 3 holds the first
    // match, so page 4 is read and the loop stops after four pages. A first page with no release
    // link at all ends the loop with an empty list, which is returned as success.
    if (n < page_limit) {
      auto next = read_page(n + 1);
      if (!next) return fail(std::move(next.error()));
      collect_tags(*next, link, tags);
    }
    break;
  }
  return tags;
}

}  // namespace corvane
