/*
 * Builds the program's table of outside sources (host names by role, repository owners, SHA-256
 * pins, author handles, project page, connect_to entries and a CA file) and answers lookups on it.
 * Built-in values are overlaid once, on first use, with the build's compiled-in settings, whose
 * keys static_asserts check against the known tables at compile time. In test builds a JSON file
 * named by an environment variable may then overlay a copy of those defaults at run time. Each
 * apply_* reader validates one top-level section, writes into the Endpoints it is given and stops
 * at the first bad key or value. The lookup methods turn a missing owner, pin or project page into
 * an error that names the setting to set.
 */
#include "core/endpoints.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/url.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace corvane {

namespace {

using nlohmann::json;

// One row of kRepos: the key read as "owners.<key>", the fixed repository name, and the owner used
// when nothing overrides it.
struct RepoEntry {
  std::string_view key;
  std::string_view name;
  std::string_view default_owner;  // empty: unknown, left unconfigured
};

// Indexed by Repo. Owners are filled in only where the real account is known.
constexpr std::array<RepoEntry, kRepoCount> kRepos = {{
    {"addon_builds", "rhi-repo", ""},
    {"feeder", "RUZA5-Feeder", ""},
    {"rtxmfg", "MFG-Unlocker", ""},
    {"dx11_bridge", "ruza5-bridge", ""},
    {"mfg_ada_unlock", "MFGAdaUnlock-RenoDx", ""},
    {"lumenitefx", "LumeniteFX", ""},
    {"reframework", "REFramework-nightly", "praydog"},
    {"dgvoodoo", "dgVoodoo2", "dege-diosg"},
    {"reshade_shaders", "reshade-shaders", "crosire"},
    {"optiscaler_amdnr", "AMD-NR---OptiScaler", ""},
    {"optiscaler_ampere_presr", "OptiScaler-DLSSNR-PreSR-Multipass", ""},
    {"optiscaler_presr", "OptiScaler-DLSSNR-PreSR-Multipass", ""},
    {"optiscaler_dlssnr", "OptiScaler_DLSSNR", ""},
}};

// One row of kPins: its key under "checksum_pins" and the repository, tag and asset file whose
// download URL the digest covers. The owner is looked up separately, so a pin resolves to a URL
// only once that repository's owner is set.
struct PinEntry {
  std::string_view key;
  PinnedBuild build;
};

// Indexed by ChecksumPin. No reviewed digest is known yet: every pin starts
// unset, so a pinned download fails closed until one is configured.
constexpr std::array<PinEntry, kChecksumPinCount> kPins = {{
    {"feeder", {Repo::Feeder, "v1.19.0", "RUZA5-Feeder-1.19.0.zip"}},
    {"optiscaler_dlssnr", {Repo::OptiDlssNr, "v0.2.0-dlssnr", "OptiScaler-DLSSNR-v0.2.0.zip"}},
    {"dlss5_model", {Repo::AddonBuilds, "dlssnr-310.8.RQ-v2", "nvngx_dlssnr_310.8.RQ-v2.zip"}},
    {"dlss5_addon", {Repo::AddonBuilds, "renodx-ruza5-4.70", "renodx-ruza5_4.70.zip"}},
}};

// The cap handed to platform::read_file when loading the override file: 1 << 20 bytes, one MiB.
constexpr uint64_t kMaxEndpointsFileBytes = 1 << 20;

// One value of the build's endpoints file (CORVANE_ENDPOINTS_FILE), checked at
// configure time; no value: the file unsets the setting with null.
struct BuildSetting {
  // Matched by key_index against kBuildHostKeys, kRepos or kPins; the static_asserts below reject
  // a key missing from its table.
  std::string_view key;
  // make_defaults turns an empty value into an unset owner, pin or project page.
  std::optional<std::string_view> value;
};

// kBuildHosts (with "github_files.0" to ".2" for the three file hosts),
// kBuildOwners, kBuildPins (lower-case hex), kBuildAuthors, kBuildProjectPage.
#include "core/build_endpoints.inc"

// Maps the build file's host keys to roles. Here the three asset hosts have numbered keys, while
// the run-time file gives them as one "github_files" array.
constexpr std::array<std::pair<std::string_view, HostRole>, kHostRoleCount> kBuildHostKeys = {{
    {"github_web", HostRole::GithubWeb},
    {"github_api", HostRole::GithubApi},
    {"github_raw", HostRole::GithubRaw},
    {"github_archive", HostRole::GithubArchive},
    {"github_files.0", HostRole::GithubFiles1},
    {"github_files.1", HostRole::GithubFiles2},
    {"github_files.2", HostRole::GithubFiles3},
    {"reshade", HostRole::ReshadeSite},
    {"pcgamingwiki", HostRole::Pcgamingwiki},
}};

// Where `key` stands in `table` (compared with each entry's .key or .first);
// the table's size when it is not there.
template <class Table, class Key>
constexpr size_t key_index(const Table& table, std::string_view key, Key entry_key) {
  // A linear scan, constexpr so the static_asserts below can run it at compile time. For example,
  // key_index(kRepos, "feeder", kRepoKey) stops at 1, and an unknown key runs to 13.
  size_t i = 0;
  while (i < table.size() && entry_key(table[i]) != key) ++i;
  return i;
}

// True only when every setting's key is found in the table; an empty settings array gives true.
template <class Settings, class Table, class Key>
constexpr bool all_keys_known(const Settings& settings, const Table& table, Key entry_key) {
  for (const BuildSetting& s : settings) {
    if (key_index(table, s.key, entry_key) == table.size()) return false;
  }
  return true;
}

// Key projections, so one key_index template can search tables whose rows differ in type.
constexpr auto kRepoKey = [](const RepoEntry& r) { return r.key; };
constexpr auto kPinKey = [](const PinEntry& p) { return p.key; };
constexpr auto kHostKey = [](const std::pair<std::string_view, HostRole>& h) { return h.first; };
// Because these hold at compile time, make_defaults can use key_index's result as an index without
// testing for the not-found value, which would be one past the end.
static_assert(all_keys_known(kBuildHosts, kBuildHostKeys, kHostKey), "a host role the engine does not know");
static_assert(all_keys_known(kBuildOwners, kRepos, kRepoKey), "an owner key the engine does not know");
static_assert(all_keys_known(kBuildPins, kPins, kPinKey), "a checksum pin the engine does not know");

#ifdef CORVANE_TEST_HOOKS
// Decides both how setting_hint words its advice and whether endpoints_for_variable reads a file
// at all.
constexpr bool kOverrideCompiled = true;
#else
constexpr bool kOverrideCompiled = false;
#endif

// The advice appended to "not configured" errors. Without the override, a value can only come from
// the build's endpoints file at configure time.
std::string setting_hint(std::string_view setting) {
  if (!kOverrideCompiled) {
    return fmt::format("this build was made without \"{}\" (set it in the file CORVANE_ENDPOINTS_FILE names)", setting);
  }
  return fmt::format("set \"{}\" in the file named by {}", setting, kEndpointsVariable);
}

// Starts from the built-in hosts, known owners and authors, then overlays the build's settings in
// table order. If a key appears twice in a build table, the later entry wins.
Endpoints make_defaults() {
  Endpoints e;
  // The nine names in HostRole order, since slot i holds role i; the fifth to seventh are the
  // three release-asset hosts.
  e.hosts = {"github.com",
             "api.github.com",
             "raw.githubusercontent.com",
             "codeload.github.com",
             "objects.githubusercontent.com",
             "release-assets.githubusercontent.com",
             "github-releases.githubusercontent.com",
             "reshade.me",
             "www.pcgamingwiki.com"};
  // An owner whose default is empty stays nullopt, so repository() fails for it until a value is
  // configured.
  for (size_t i = 0; i < kRepoCount; ++i) {
    if (!kRepos[i].default_owner.empty()) e.owners[i] = std::string(kRepos[i].default_owner);
  }
  e.reshade_author = "crosire";
  e.reframework_author = "praydog";

  // The build's own values over the built-in ones.
  for (const BuildSetting& s : kBuildHosts) {
    // The kBuildHostKeys row gives the role, and the role gives the slot. For example,
    // "github_files.1" maps to GithubFiles2, which is slot 5.
    e.hosts[static_cast<size_t>(kBuildHostKeys[key_index(kBuildHostKeys, s.key, kHostKey)].second)] = *s.value;
  }
  for (const BuildSetting& s : kBuildOwners) {
    // kRepos rows follow Repo order, so the row index is also the owners slot. A null value clears
    // a built-in owner.
    e.owners[key_index(kRepos, s.key, kRepoKey)] = s.value ? std::optional<std::string>(*s.value) : std::nullopt;
  }
  for (const BuildSetting& s : kBuildPins) {
    // kPins rows follow ChecksumPin order, so the row index is the pins slot.
    e.pins[key_index(kPins, s.key, kPinKey)] = s.value ? std::optional<std::string>(*s.value) : std::nullopt;
  }
  for (const BuildSetting& s : kBuildAuthors) {
    (s.key == "reshade" ? e.reshade_author : e.reframework_author) = *s.value;
  }
  // There is one project page; if the build lists it more than once, the last entry wins.
  for (const BuildSetting& s : kBuildProjectPage) {
    e.project_page = s.value ? std::optional<std::string>(*s.value) : std::nullopt;
  }
  return e;
}

// --- reading the override file -------------------------------------------

Error setting_error(std::string_view setting, std::string_view expectation) {
  // Gives messages such as "\"owners.feeder\" must be a string", shared by every reader below.
  return Error(fmt::format("\"{}\" must be {}", setting, expectation));
}

// Numbers, booleans, null, arrays and objects all fail here with the setting's name.
Result<std::string> string_value(const json& value, std::string_view setting) {
  if (!value.is_string()) return fail(setting_error(setting, "a string"));
  return value.get<std::string>();
}

Result<std::string> host_name_value(const json& value, std::string_view setting) {
  auto text = string_value(value, setting);
  // The error already names the setting, so it is passed on unchanged.
  if (!text) return text;
  auto parsed = Url::parse("https://" + *text + "/");
  if (!parsed || parsed->host() != *text || parsed->host_is_ip() || parsed->port() || !parsed->username().empty() ||
      parsed->has_password() || parsed->href() != "https://" + *text + "/" || text->back() == '.') {
    return fail(setting_error(setting, "a lower-case host name without port or trailing dot"));
  }
  return text;
}

// Characters allowed anywhere in an owner name; apart from requiring a non-empty name, position
// and length are not checked.
bool is_owner_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// Only the keys present change; the other roles keep whatever the defaults gave.
Result<void> apply_hosts(const json& hosts, Endpoints& e) {
  if (!hosts.is_object()) return fail(setting_error("hosts", "an object"));
  // Roles with one host each; "github_files" is handled apart because it fills three slots at
  // once.
  constexpr std::array<std::pair<std::string_view, HostRole>, 6> kSingle = {{
      {"github_web", HostRole::GithubWeb},
      {"github_api", HostRole::GithubApi},
      {"github_raw", HostRole::GithubRaw},
      {"github_archive", HostRole::GithubArchive},
      {"reshade", HostRole::ReshadeSite},
      {"pcgamingwiki", HostRole::Pcgamingwiki},
  }};
  for (const auto& item : hosts.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    std::string setting = "hosts." + key;
    if (key == "github_files") {
      // A bad element stops the load after earlier slots of e were written, but
      // load_endpoints_file discards e on any failure.
      if (!value.is_array() || value.size() != 3) {
        return fail(setting_error(setting, "an array of three host names"));
      }
      for (size_t i = 0; i < 3; ++i) {
        auto name = host_name_value(value[i], setting);
        if (!name) return fail(name.error());
        // GithubFiles1 to GithubFiles3 are consecutive in HostRole, so adding i reaches the i-th
        // asset host.
        e.hosts[static_cast<size_t>(HostRole::GithubFiles1) + i] = *name;
      }
      continue;
    }
    auto role = std::find_if(kSingle.begin(), kSingle.end(), [&](const auto& p) { return p.first == key; });
    // An unknown key stops the whole load, so a misspelt setting is reported rather than ignored.
    if (role == kSingle.end()) return fail(fmt::format("unknown setting \"{}\"", setting));
    auto name = host_name_value(value, setting);
    if (!name) return fail(name.error());
    e.hosts[static_cast<size_t>(role->second)] = *name;
  }
  return {};
}

// A null value unsets an owner, so a file can also remove a compiled-in owner, after which
// repository() fails for it.
Result<void> apply_owners(const json& owners, Endpoints& e) {
  if (!owners.is_object()) return fail(setting_error("owners", "an object"));
  for (const auto& item : owners.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    std::string setting = "owners." + key;
    auto entry = std::find_if(kRepos.begin(), kRepos.end(), [&](const RepoEntry& r) { return r.key == key; });
    if (entry == kRepos.end()) return fail(fmt::format("unknown setting \"{}\"", setting));
    // The row index in kRepos equals the Repo value and so the owners slot.
    auto& slot = e.owners[static_cast<size_t>(entry - kRepos.begin())];
    if (value.is_null()) {
      slot.reset();
      continue;
    }
    auto owner = string_value(value, setting);
    // "my.org-1" passes; "" fails as empty and "my org" fails on the space.
    if (!owner || owner->empty() || !std::all_of(owner->begin(), owner->end(), is_owner_char)) {
      return fail(setting_error(setting, "a GitHub account name (letters, digits, \"-\", \"_\", \".\")"));
    }
    slot = *owner;
  }
  return {};
}

// Digests are accepted in either case and stored in lower case, as the pins field requires and as
// Sha256::finish_hex produces.
Result<void> apply_pins(const json& pins, Endpoints& e) {
  if (!pins.is_object()) return fail(setting_error("checksum_pins", "an object"));
  for (const auto& item : pins.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    std::string setting = "checksum_pins." + key;
    auto entry = std::find_if(kPins.begin(), kPins.end(), [&](const PinEntry& p) { return p.key == key; });
    if (entry == kPins.end()) return fail(fmt::format("unknown setting \"{}\"", setting));
    auto& slot = e.pins[static_cast<size_t>(entry - kPins.begin())];
    if (value.is_null()) {
      slot.reset();
      continue;
    }
    auto digest = string_value(value, setting);
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // 64 hex digits encode the 32 bytes of a SHA-256 digest.
    if (!digest || digest->size() != 64 || !std::all_of(digest->begin(), digest->end(), is_hex)) {
      return fail(setting_error(setting, "a SHA-256 digest of 64 hexadecimal digits"));
    }
    // Every character is already a hex digit, so only 'A' to 'F' can need lowering.
    std::transform(digest->begin(), digest->end(), digest->begin(),
                   [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; });
    slot = *digest;
  }
  return {};
}

// Unlike owners and pins, an author cannot be unset: null fails as "a non-empty string".
Result<void> apply_authors(const json& authors, Endpoints& e) {
  if (!authors.is_object()) return fail(setting_error("authors", "an object"));
  for (const auto& item : authors.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    std::string setting = "authors." + key;
    // Only the "reshade" and "reframework" keys have a slot; any other key is unknown.
    std::string* slot = key == "reshade" ? &e.reshade_author : key == "reframework" ? &e.reframework_author : nullptr;
    if (!slot) return fail(fmt::format("unknown setting \"{}\"", setting));
    auto handle = string_value(value, setting);
    if (!handle || handle->empty()) return fail(setting_error(setting, "a non-empty string"));
    *slot = *handle;
  }
  return {};
}

// Null unsets the page. A string must parse as an https URL with a host and no user or password,
// and the parser's href is stored rather than the raw text.
Result<void> apply_project_page(const json& value, Endpoints& e) {
  if (value.is_null()) {
    e.project_page.reset();
    return {};
  }
  auto text = string_value(value, "project_page");
  if (!text) return fail(text.error());
  auto url = Url::parse(*text);
  if (!url || url->scheme() != "https" || url->host().empty() || !url->username().empty() || url->has_password()) {
    return fail(setting_error("project_page", "an https URL"));
  }
  e.project_page = url->href();
  return {};
}

// Replaces the whole list rather than adding to it, so an empty array clears it. Only the
// characters are checked here, not the HOST:PORT layout.
Result<void> apply_connect_to(const json& value, Endpoints& e) {
  if (!value.is_array()) return fail(setting_error("connect_to", "an array of strings"));
  e.connect_to.clear();
  for (const json& entry : value) {
    auto text = string_value(entry, "connect_to");
    // Keeps bytes 0x21 to 0x7E, which excludes space, control characters and DEL. A byte of 0x80
    // or more fails whether char is signed (it is negative) or unsigned (it is above 0x7E).
    bool printable = text && std::all_of(text->begin(), text->end(), [](char c) { return c > 0x20 && c < 0x7F; });
    // text->empty() is evaluated only when printable is true, and printable requires text to hold
    // a value.
    if (!printable || text->empty()) {
      return fail(setting_error("connect_to", "an array of HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT strings"));
    }
    e.connect_to.push_back(*text);
  }
  return {};
}

// Sections are applied in nlohmann::json's object order, which is sorted by key. Each section
// writes different fields, so the order does not change the result. The first failure ends the
// load.
Result<void> apply_file(const json& root, const std::filesystem::path& file, Endpoints& e) {
  if (!root.is_object()) return fail("the file must hold one JSON object");
  for (const auto& item : root.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    // A default-constructed Result<void> counts as success, as the `return {}` lines show; the
    // ca_file branch relies on this because it never assigns applied.
    Result<void> applied;
    if (key == "hosts") {
      applied = apply_hosts(value, e);
    } else if (key == "owners") {
      applied = apply_owners(value, e);
    } else if (key == "checksum_pins") {
      applied = apply_pins(value, e);
    } else if (key == "authors") {
      applied = apply_authors(value, e);
    } else if (key == "project_page") {
      applied = apply_project_page(value, e);
    } else if (key == "connect_to") {
      applied = apply_connect_to(value, e);
    } else if (key == "ca_file") {
      auto path = string_value(value, "ca_file");
      // The path is joined to the file's folder with std::filesystem's operator/. For example,
      // "certs/ca.pem" beside /etc/x/endpoints.json gives /etc/x/certs/ca.pem, while an absolute
      // path replaces the folder.
      if (!path || path->empty()) return fail(setting_error("ca_file", "a file path"));
      // A relative path is read from the endpoints file's folder.
      e.ca_file = file.parent_path() / util::utf8_path(*path);
    } else {
      // An unknown top-level key also fails, naming just the key.
      return fail(fmt::format("unknown setting \"{}\"", key));
    }
    if (!applied) return applied;
  }
  return {};
}

}  // namespace

// These lookups index kRepos and kPins by enum value, so table rows must stay in enum order.
std::string_view repo_name(Repo repo) { return kRepos[static_cast<size_t>(repo)].name; }
std::string_view repo_key(Repo repo) { return kRepos[static_cast<size_t>(repo)].key; }
std::string_view pin_key(ChecksumPin pin) { return kPins[static_cast<size_t>(pin)].key; }
PinnedBuild pinned_build(ChecksumPin pin) { return kPins[static_cast<size_t>(pin)].build; }

// A case-sensitive, whole-string match against each of the nine slots.
bool Endpoints::is_approved_host(std::string_view name) const {
  return std::find(hosts.begin(), hosts.end(), name) != hosts.end();
}

std::string Endpoints::url(HostRole role, std::string_view path) const {
  return fmt::format("https://{}{}", host(role), path);
}

// For example, an owner "someone" for Repo::Feeder gives "someone/RUZA5-Feeder".
Result<std::string> Endpoints::repository(Repo repo) const {
  const auto& owner = owners[static_cast<size_t>(repo)];
  if (!owner) {
    return fail(fmt::format("The owner of the {} repository is not configured: {}", repo_name(repo),
                            setting_hint(fmt::format("owners.{}", repo_key(repo)))));
  }
  return fmt::format("{}/{}", *owner, repo_name(repo));
}

Result<std::string> Endpoints::pinned_url(ChecksumPin pin) const {
  PinnedBuild build = pinned_build(pin);
  // map runs only on success; an unset owner's error passes through unchanged.
  return repository(build.repo).map([&](const std::string& repo) {
    return url(HostRole::GithubWeb, fmt::format("/{}/releases/download/{}/{}", repo, build.tag, build.file));
  });
}

// The candidate is compared with each pinned URL as exact text, so any difference in case, query
// or host means the URL is not covered.
Result<std::optional<std::string>> Endpoints::checksum_pin_for(std::string_view candidate) const {
  for (size_t i = 0; i < kChecksumPinCount; ++i) {
    auto pin = static_cast<ChecksumPin>(i);
    // A pin whose repository owner is unknown covers no URL we could build.
    auto pinned = pinned_url(pin);
    if (!pinned || *pinned != candidate) continue;
    // A covered URL whose digest is unset is an error rather than nullopt, so the caller cannot
    // treat it as an unpinned download.
    if (!pins[i]) {
      return fail(fmt::format("The reviewed checksum of {} is not configured: {}", *pinned,
                              setting_hint(fmt::format("checksum_pins.{}", pin_key(pin)))));
    }
    return std::optional<std::string>(*pins[i]);
  }
  // No pin covers the candidate.
  return std::optional<std::string>();
}

Result<std::string> Endpoints::project_page_url() const {
  if (!project_page) {
    return fail(fmt::format("The project page address for the PCGamingWiki user agent is not configured: {}",
                            setting_hint("project_page")));
  }
  return *project_page;
}

// A function-local static is built once on first call, with thread-safe initialisation as C++11
// guarantees, and later calls share it.
const Endpoints& default_endpoints() {
  static const Endpoints defaults = make_defaults();
  return defaults;
}

// Reads the file within the size cap, parses it, then overlays a copy of the defaults. Every error
// is prefixed with the file's name.
Result<Endpoints> load_endpoints_file(const std::filesystem::path& file) {
  auto context = with_context(fmt::format("Could not read the endpoints file {}", file.string()));
  auto text = platform::read_file(file, kMaxEndpointsFileBytes);
  if (!text) return fail(context(std::move(text.error())));
  // With allow_exceptions false, invalid JSON yields a discarded value instead of throwing.
  json root = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return fail(context(Error("the file is not valid JSON")));
  // Works on a copy, so the shared defaults never change and a failed load returns no partial
  // configuration.
  Endpoints e = default_endpoints();
  auto applied = apply_file(root, file, e);
  if (!applied) return fail(context(std::move(applied.error())));
  return e;
}

bool endpoints_override_compiled() { return kOverrideCompiled; }

// Presence is checked before the override flag, so an absent variable works in every build. The
// Unicode check comes after the flag, so a shipped build reports kEndpointsNotHonoured for any
// value.
Result<Endpoints> endpoints_for_variable(const platform::EnvValue& variable, bool override_compiled) {
  if (variable.presence == platform::EnvPresence::Absent) return default_endpoints();
  if (!override_compiled) return fail(std::string(kEndpointsNotHonoured));
  if (variable.presence == platform::EnvPresence::NotUnicode) {
    return fail(fmt::format("{} is not valid Unicode", kEndpointsVariable));
  }
  // An empty value is treated like an absent one.
  if (variable.value.empty()) return default_endpoints();
  return load_endpoints_file(variable.value);
}

Result<Endpoints> active_endpoints() {
  return endpoints_for_variable(platform::get_env(kEndpointsVariable), kOverrideCompiled);
}

}  // namespace corvane
