/*
 * Runs checks of the platform layer against the system it is built for, giving each case a fresh
 * folder. A Side supplies optional hooks: links, short names, extended forms, registry writes,
 * another process holding a lock, and recording the paths handed to the system. Cases narrow or
 * skip their checks when a hook is absent, and some record the absence itself as a failure. A
 * failed check is recorded and the case goes on, returning early only where a later step needs a
 * result that failed. run_all runs kCases in order and collects each case's failures;
 * registry_values() lists the values the registry and proxy cases expect to find.
 */
#include "support/platform_cases.h"

#include <fmt/format.h>

#include "diagnose/system_hints.h"
#include "net/charset.h"
#include "net/download_cache.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/exclusive_file.h"
#include "platform/fault_injection.h"
#include "platform/file_copy.h"
#include "platform/file_reader.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "platform/regular_file.h"
#include "platform/sha256.h"
#include "platform/system_proxy.h"
#include "support/pe_writer.h"
#include "util/path_text.h"

namespace corvane::test::platform_cases {

// Quotes text in check messages so empty values and spaces stay visible. The optional overloads
// print "nothing" for an empty optional.
std::string shown(const std::string& text) { return "\"" + text + "\""; }
std::string shown(const char* text) { return shown(std::string(text)); }
std::string shown(const std::optional<std::string>& text) { return text ? shown(*text) : "nothing"; }
std::string shown(uint64_t number) { return std::to_string(number); }
std::string shown(const std::optional<uint32_t>& number) { return number ? std::to_string(*number) : "nothing"; }
std::string shown(bool value) { return value ? "true" : "false"; }

namespace {

using platform::RegistryRoot;

// The test's own key. registry_values_read_back reads it under other letter cases as well.
constexpr const char* kCheckKey = "Software\\CorvaneWineCheck";
constexpr const char* kLayersKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr const char* kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kProxyServer = "http=proxy.corvane.test:8080;https=proxy.corvane.test:8443";
constexpr const char* kProxyOverride = "*.corvane.test;<local>";
constexpr const char* kGreeting = "Gr\u00FC\u00DFe aus Wine \u2713";  // 16 UTF-16 units

// The values the registry, compatibility-layer and proxy cases expect to find. DWORD values are
// given as decimal text ("42", "1"), and one Layers value name is a Windows path containing a
// non-ASCII letter.
constexpr RegistryValue kRegistryValues[] = {
    {RegistryRoot::CurrentUser, kCheckKey, "Text", RegType::Sz, kGreeting},
    {RegistryRoot::CurrentUser, kCheckKey, "Count", RegType::Dword, "42"},
    {RegistryRoot::CurrentUser, kCheckKey, "Expanded", RegType::ExpandSz, "%SystemRoot%\\x"},
    {RegistryRoot::CurrentUser, kLayersKey, "C:\\Games\\Caf\u00E9\\Game.exe", RegType::Sz, "~ WIN7RTM"},
    {RegistryRoot::LocalMachine, "Software\\CorvaneWineCheck\\Inner", "Name", RegType::Sz, "inner value"},
    {RegistryRoot::CurrentUser, kInternetSettingsKey, "ProxyEnable", RegType::Dword, "1"},
    {RegistryRoot::CurrentUser, kInternetSettingsKey, "ProxyServer", RegType::Sz, kProxyServer},
    {RegistryRoot::CurrentUser, kInternetSettingsKey, "ProxyOverride", RegType::Sz, kProxyOverride},
};

std::string text_of(const fs::path& path) { return util::path_text_lossy(path); }

// The path as the engine's keys compare it: "/" for "\", ASCII lower case.
std::string key_of(const fs::path& path) {
  std::string key = text_of(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
    // Only ASCII letters are lowered, and the bytes of non-ASCII UTF-8 characters pass unchanged,
    // so an accented capital keeps its case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Returns nullopt on any read failure, so a failed read never equals an expected content.
std::optional<std::string> contents(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// True when entry_info can describe the name. For a link, that is the link itself, not what it
// leads to.
bool present(const fs::path& path) { return bool(platform::entry_info(path)); }

// Returns the failure text in place of a path, so a failed lookup shows its reason in a
// comparison's message.
std::string canonical_text(const fs::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? text_of(*canonical) : "(fails: " + canonical.error().chain_text() + ")";
}

// Records the write as a check of its own, with the error chain in the message on failure, so
// callers need not check it again.
void write(Checks& checks, const fs::path& path, std::string_view bytes) {
  auto written = platform::replace_file(path, bytes);
  checks.expect(bool(written), "writing " + text_of(path) + (written ? "" : ": " + written.error().chain_text()));
}

void registry_values_read_back(const Context&, Checks& checks) {
  using platform::read_registry_string;
  const std::string greeting = kGreeting;
  // Matches the key path and value name without regard to letter case.
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, "SOFTWARE\\corvanewinecheck", "text", 64),
                   std::optional(greeting), "a REG_SZ by a key path and name in another case");
  // 16 units and the terminator: a buffer one unit short holds none of it.
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kCheckKey, "Text", 17), std::optional(greeting),
                   "a REG_SZ that exactly fills its buffer");
  // A buffer too small yields nothing rather than a cut-off string.
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kCheckKey, "Text", 16), std::optional<std::string>(),
                   "a REG_SZ one unit longer than its buffer");
  // The string reader accepts only REG_SZ: an expandable string, a DWORD and a missing name all
  // read as nothing.
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kCheckKey, "Expanded", 64),
                   std::optional<std::string>(), "a REG_EXPAND_SZ read as REG_SZ");
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kCheckKey, "Count", 64),
                   std::optional<std::string>(), "a REG_DWORD read as REG_SZ");
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kCheckKey, "Missing", 64),
                   std::optional<std::string>(), "a missing value");
  // A value name holding backslashes and a non-ASCII letter, asked for in other letter cases.
  checks.expect_eq(read_registry_string(RegistryRoot::CurrentUser, kLayersKey, "c:\\games\\Caf\u00E9\\GAME.EXE", 1024),
                   std::optional<std::string>("~ WIN7RTM"), "a value named by a Windows path");

  // Reads through an opened key handle, with the value name in upper case.
  const auto key = platform::open_registry_key(RegistryRoot::CurrentUser, kCheckKey);
  checks.expect(key.has_value(), "opening the check key");
  if (key) {
    checks.expect_eq(platform::read_registry_dword(*key, "COUNT"), std::optional<uint32_t>(42), "a REG_DWORD");
    checks.expect_eq(platform::read_registry_dword(*key, "Text"), std::optional<uint32_t>(), "a REG_SZ as DWORD");
  }
  // The LocalMachine value sits in a subkey, reached by opening the parent key and then the
  // lower-case subkey name relative to it.
  const auto machine = platform::open_registry_key(RegistryRoot::LocalMachine, kCheckKey);
  checks.expect(machine.has_value(), "opening the machine's check key");
  if (machine) {
    const auto inner = platform::open_registry_subkey(*machine, "inner");
    checks.expect(inner.has_value(), "opening a subkey of an open key");
    if (inner) {
      checks.expect_eq(platform::read_registry_string(*inner, "NAME", 64), std::optional<std::string>("inner value"),
                       "a REG_SZ of the machine's subkey");
    }
  }
  // A key that does not exist gives a falsy result.
  checks.expect(!platform::open_registry_key(RegistryRoot::LocalMachine, "Software\\CorvaneWineCheck\\Absent"),
                "a missing key does not open");
}

void file_version_of_a_dll(const Context& context, Checks& checks) {
  const fs::path dll = context.root / "fixture.dll";
  write(checks, dll, PeWriter::pe32_plus().version_resource("040904B0", "1.2.3.4").bytes());
  checks.expect_eq(platform::read_file_version(dll), std::optional<std::string>("1.2.3.4"), "our FileVersion");
  // When the side can ask the system for the version, both readers must give the same answer for
  // the same file.
  if (context.side->system_file_version) {
    checks.expect_eq(context.side->system_file_version(dll), std::optional<std::string>("1.2.3.4"),
                     "the system's FileVersion of the same DLL");
  }
  const fs::path plain = context.root / "plain.dll";
  // Without a version resource the reader returns nothing rather than failing.
  write(checks, plain, PeWriter::pe32_plus().bytes());
  checks.expect_eq(platform::read_file_version(plain), std::optional<std::string>(), "a DLL without a version");
}

struct LinkWorld {
  fs::path folder, target, file_link, folder_link;
  // False when either link could not be made. The link checks are then skipped, while the plain
  // file and folder checks still run.
  bool links = false;
};

LinkWorld make_link_world(const Context& context, Checks& checks) {
  LinkWorld world;
  world.folder = context.root / "real";
  world.target = world.folder / "target.txt";
  world.file_link = context.root / "file-link.txt";
  world.folder_link = context.root / "folder-link";
  // Also creates real/sub, so a path through real/sub/.. reaches target.txt.
  checks.expect(bool(platform::create_folders(world.folder / "sub")), "creating folders");
  write(checks, world.target, "data");
  // The last argument says whether the link leads to a folder.
  world.links = context.side->make_link(world.target, world.file_link, false) &&
                context.side->make_link(world.folder, world.folder_link, true);
  checks.expect(world.links, "making a link to a file and one to a folder");
  return world;
}

void canonical_paths_of_files_folders_and_links(const Context& context, Checks& checks) {
  const LinkWorld world = make_link_world(context, checks);
  const std::string target = canonical_text(world.target);
  // Compared through key_of, so letter case and separator style do not matter. Only the tail is
  // compared, since the root differs between systems.
  checks.expect(key_of(target).ends_with("/real/target.txt"), "the canonical path of a file: " + target);
  // The string is passed back in as a path. Canonicalizing a second time must change nothing.
  checks.expect_eq(canonical_text(target), target, "a canonical path is its own canonical path");
  checks.expect_eq(canonical_text(world.folder / "sub" / ".." / "target.txt"), target, "a path through \"..\"");
  checks.expect(key_of(canonical_text(world.folder)).ends_with("/real"), "a folder's canonical path");
  if (world.links) {
    checks.expect_eq(canonical_text(world.file_link), target, "a link to a file resolves to the file");
    checks.expect_eq(canonical_text(world.folder_link / "target.txt"), target, "a path through a folder link");
    checks.expect_eq(canonical_text(world.folder_link), canonical_text(world.folder), "a link to a folder");
  }
  // canonical_path fails for a name that does not exist.
  checks.expect(!platform::canonical_path(context.root / "missing.txt"), "a missing file has no canonical path");

  // Far past the 260 characters of a plain Windows path.
  fs::path deep = context.root / "long";
  // Each level adds 45 characters with its separator, so eight levels add 360 on top of the root.
  for (int level = 0; level < 8; ++level) deep /= fmt::format("level-{}-of-a-path-longer-than-windows-allows", level);
  const fs::path file = deep / "deep.txt";
  checks.expect(text_of(file).size() > 300, "the deep path is long");
  checks.expect(bool(platform::create_parent_folders(file)), "creating folders beyond 260 characters");
  write(checks, file, "far");
  checks.expect_eq(contents(file), std::optional<std::string>("far"), "reading a file beyond 260 characters");
  const std::string deep_text = canonical_text(file);
  checks.expect(key_of(deep_text).ends_with("-allows/deep.txt"), "the canonical path of a deep file: " + deep_text);
  const auto listed = platform::list_directory(deep);
  // Exactly one entry is expected, compared by file name.
  checks.expect(listed && listed->size() == 1 && listed->front().filename() == "deep.txt", "listing a deep folder");
  checks.expect(bool(platform::remove_tree(context.root / "long")), "removing a tree beyond 260 characters");
  checks.expect(!present(context.root / "long"), "the long tree is gone");
}

void entries_links_and_bounded_reads(const Context& context, Checks& checks) {
  const LinkWorld world = make_link_world(context, checks);
  const auto file = platform::entry_info(world.target);
  // "data" is 4 bytes, and a plain file is not a reparse point.
  checks.expect(file && file->kind == platform::EntryKind::File && file->size == 4 && !file->is_reparse_point,
                "a plain file's entry");
  const auto folder = platform::entry_info(world.folder);
  checks.expect(folder && folder->kind == platform::EntryKind::Directory, "a folder's entry");
  // Reads 2 bytes from offset 1, so "data" gives "at". value_or turns a failure into text that
  // cannot match.
  checks.expect_eq(platform::read_file_range(world.target, 1, 2).value_or("(fails)"), std::string("at"),
                   "a range of a file");
  // A 3-byte limit against a 4-byte file must fail with the engine's size message rather than
  // return part of the file.
  const auto too_large = platform::read_file(world.target, 3);
  checks.expect(!too_large && too_large.error().chain_text().starts_with("The file is larger than the engine reads: "),
                "a file over its reader's limit");
  // Opening a folder as a file to read must fail.
  checks.expect(!platform::FileReader::open(world.folder), "a folder is not opened for reading");
  if (!world.links) return;
  // target_info follows the link and describes the file it leads to, unlike entry_info below.
  const auto through = platform::target_info(world.file_link);
  checks.expect(
      through && through->kind == platform::EntryKind::File && through->size == 4 && !through->is_reparse_point,
      "the entry a link leads to");
  auto followed = platform::open_regular_target(world.file_link);
  // The buffer is zeroed and 8 bytes long, so after 4 bytes are read the string stops at the first
  // zero and equals "data".
  char bytes[8] = {};
  checks.expect(followed && followed->read(bytes, sizeof bytes).value_or(0) == 4 && std::string(bytes) == "data",
                "reading through a link to a regular file");
  // The rest needs links that exist as entries of their own. Elsewhere, removing a link would
  // remove what it leads to.
  if (!context.side->links_are_entries) return;

  const auto file_link = platform::entry_info(world.file_link);
  checks.expect(file_link && file_link->is_reparse_point && file_link->is_name_surrogate &&
                    file_link->kind == platform::EntryKind::File,
                "a link to a file is a name-surrogate reparse point");
  const auto folder_link = platform::entry_info(world.folder_link);
  checks.expect(folder_link && folder_link->is_reparse_point && folder_link->kind == platform::EntryKind::Directory,
                "a link to a folder carries the folder attribute");
  // open_regular refuses a link even when it leads to a regular file, unlike open_regular_target
  // above, which follows it.
  const auto refused = platform::FileReader::open_regular(world.file_link);
  checks.expect(!refused && refused.error().chain_text().starts_with("Not a regular file: "),
                "reading a link where a regular file is wanted");

  const fs::path holder = context.root / "holder";
  checks.expect(bool(platform::create_folders(holder)), "creating a folder");
  checks.expect(context.side->make_link(world.folder, holder / "inner-link", true), "a link inside a tree");
  // remove_tree must delete the link inside without descending into the folder it leads to.
  // target.txt still being present shows that.
  checks.expect(bool(platform::remove_tree(holder)), "removing a tree with a link inside");
  checks.expect(!present(holder) && present(world.target), "a tree goes, what its link led to stays");
  checks.expect(bool(platform::remove_entry(world.file_link)) && !present(world.file_link) && present(world.target),
                "removing a link to a file removes only the link");
  checks.expect(bool(platform::remove_entry(world.folder_link)) && !present(world.folder_link) && present(world.target),
                "removing a link to a folder removes only the link");
}

void writes_go_through_temporary_names(const Context& context, Checks& checks) {
  // replace_file's temporary is expected to be named after the target plus ".part", and none may
  // be left once the replace succeeds.
  const fs::path target = context.root / "settings.ini";
  write(checks, target, "old");
  write(checks, target, "new");
  checks.expect_eq(contents(target), std::optional<std::string>("new"), "a replaced file");
  checks.expect(!present(context.root / "settings.ini.part"), "no temporary left beside a replaced file");

  const fs::path bystander = context.root / "bystander.txt";
  write(checks, bystander, "keep");
  const fs::path temp = context.root / "settings.ini.tmp";
  // Puts a link to bystander at the name the new-temp write will use. The write must create its
  // own file there, not write through the link.
  if (context.side->links_are_entries && context.side->make_link(bystander, temp, false)) {
    checks.expect(bool(platform::replace_file_through_new_temp(target, temp, "third")), "a write through a new temp");
    checks.expect_eq(contents(target), std::optional<std::string>("third"), "the file the new temp replaced");
    checks.expect_eq(contents(bystander), std::optional<std::string>("keep"),
                     "a link at the temp's name is not written");
    checks.expect(!present(temp), "the temp is renamed away");
    checks.expect(context.side->make_link(bystander, temp, false), "a link again");
    // create_new refuses a name taken by a link.
    checks.expect(!platform::OutputFile::create_new(temp), "a new file is never opened through a link");
    checks.expect_eq(contents(bystander), std::optional<std::string>("keep"), "the link's target is untouched");
  }

  write(checks, target, "third");
  const fs::path moved = context.root / "moved.txt";
  // Each value_or picks the answer opposite to the one expected, so an error fails the check just
  // as a wrong answer would.
  checks.expect_eq(platform::rename_if_absent(target, bystander).value_or(true), false, "a rename onto a taken name");
  checks.expect(present(target) && contents(bystander) == "keep", "both files stay after a refused rename");
  checks.expect_eq(platform::rename_if_absent(target, moved).value_or(false), true, "a rename onto a free name");
  checks.expect(!present(target) && contents(moved) == "third", "the file moved");

  const fs::path copy = context.root / "copy.txt";
  checks.expect(bool(platform::copy_to_new_file(moved, copy)) && contents(copy) == "third", "a copy");
  // copy_to_new_file fails when the destination already exists.
  checks.expect(!platform::copy_to_new_file(moved, copy), "a copy never replaces a file");
  checks.expect(!platform::OutputFile::create_new(copy), "a new file is never opened over a file");
  // create_new_file and create_new_directory answer false for a taken name rather than failing,
  // while create_directory fails.
  checks.expect_eq(platform::create_new_file(context.root / "marker").value_or(false), true, "a new empty file");
  checks.expect_eq(platform::create_new_file(context.root / "marker").value_or(true), false, "an existing name");
  checks.expect_eq(platform::create_new_directory(context.root / "made").value_or(false), true, "a new folder");
  checks.expect_eq(platform::create_new_directory(context.root / "made").value_or(true), false, "an existing folder");
  checks.expect(!platform::create_directory(context.root / "made"), "creating a folder that exists fails");
  // By now the root holds bystander.txt, moved.txt, copy.txt, marker and made, at least five
  // entries, so a limit of 3 must return 3.
  checks.expect_eq(uint64_t{platform::count_directory_entries(context.root, 3).value_or(0)}, uint64_t{3},
                   "counting stops at its limit");

#if CORVANE_TEST_HOOKS
  {
    // The first rename is refused as access denied. replace_file must report it in the system's
    // words, keep the old content and remove its temporary.
    platform::ScopedFault fault(
        platform::FaultPlan::at_call(platform::FaultOp::Rename, 1, platform::InjectedError::AccessDenied));
    const auto refused = platform::replace_file(moved, "lost");
    checks.expect(!refused && refused.error().chain_text().starts_with("Access is denied. (os error "),
                  "a refused rename reads as a permission failure: " +
                      (refused ? std::string("(succeeded)") : refused.error().chain_text()));
  }
  checks.expect_eq(contents(moved), std::optional<std::string>("third"), "a failed replace leaves the file");
  checks.expect(!present(context.root / "moved.txt.part"), "a failed replace removes its temporary");
#endif
}

void environment_round_trips(const Context&, Checks& checks) {
  constexpr std::string_view kName = "CORVANE_PLATFORM_CASE";
  // Removes the variable first, so the absent state is checked whatever the environment held
  // before.
  platform::remove_env(kName);
  checks.expect(platform::get_env(kName).presence == platform::EnvPresence::Absent, "a removed variable is absent");
  platform::set_env(kName, "Gr\u00FC\u00DFe \u2713");
  checks.expect_eq(platform::env_text(kName), std::optional<std::string>("Gr\u00FC\u00DFe \u2713"), "a set variable");
  // A variable set empty must stay Present with empty text, not turn Absent.
  platform::set_env(kName, "");
  const auto empty = platform::get_env(kName);
  checks.expect(empty.presence == platform::EnvPresence::Present && empty.value.empty(), "a variable set empty");
  platform::remove_env(kName);
  checks.expect(!platform::env_text(kName), "a variable removed again");
}

// Returns failure as text, so a hash that cannot start shows its error in the comparison.
std::string sha256_hex(const std::vector<std::string_view>& pieces) {
  auto hash = platform::Sha256Hash::start();
  if (!hash) return "(no hash: " + hash.error().chain_text() + ")";
  for (std::string_view piece : pieces) hash->update(piece);
  // Two lowercase hex digits per byte, high nibble first.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : hash->finish()) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

void sha256_digests(const Context&, Checks& checks) {
  struct DigestCase {
    const char* name;
    std::vector<std::string_view> pieces;
    const char* hex;
  };
  const std::string million(1'000'000, 'a');
  const std::string_view all(million);
  // Uneven pieces, one of them empty, none on a 64-byte block boundary.
  std::vector<std::string_view> uneven;
  // Piece sizes run 1, 10, 73, 514, 3601, 25210 and on: each is the previous one times 7, modulo
  // 65521, plus 3. substr cuts the final piece at the end of the text.
  for (size_t at = 0, size = 1; at < all.size(); at += size, size = size * 7 % 65'521 + 3) {
    uneven.push_back(all.substr(at, size));
    // After the fifth piece an empty piece is added at the current offset.
    if (uneven.size() == 5) uneven.push_back(all.substr(at, 0));
  }
  // Cases that feed the same bytes in different pieces share one expected digest, so splitting the
  // input must not change the result.
  const DigestCase cases[] = {
      {"no bytes at all", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"an empty piece", {""}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", {"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc in pieces", {"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks' worth",
       {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a's at once", {all}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"a million a's in uneven pieces", uneven, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase& c : cases) checks.expect_eq(sha256_hex(c.pieces), std::string(c.hex), c.name);
}

// Text bodies to UTF-8 through the system's converters, by the charset a
// Content-Type names as the web reads it.
void charsets_decode_to_utf8(const Context&, Checks& checks) {
  struct DecodeCase {
    const char* name;
    std::string_view bytes;
    const char* content_type;
    std::string_view utf8;
  };
  // Each case gives raw body bytes, the Content-Type they came with and the UTF-8 the decoder must
  // produce. Labels appear quoted, in mixed case, and with and without a space after the
  // semicolon. As the case names state, a byte-order mark outranks the label and an unknown label
  // falls back to UTF-8.
  static constexpr DecodeCase kDecodeCases[] = {
      {"utf-8 by default", "caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
      {"latin-1 label", "caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"quoted windows-1252 with euro and quotes", "\x80 \x93x\x94", "text/plain;charset=\"windows-1252\"",
       "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"us-ascii decodes as windows-1252", "\xE9", "text/plain; CHARSET=us-ascii", "\xC3\xA9"},
      {"utf-16le label", std::string_view("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {"bom overrides the label", "\xEF\xBB\xBF\xC3\xA9", "text/html; charset=iso-8859-1", "\xC3\xA9"},
      {"utf-16be bom", std::string_view("\xFE\xFF\0h\0i", 6), "text/html", "hi"},
      {"utf-16le bom over a latin-1 label", std::string_view("\xFF\xFE\xE9\0", 4), "text/html; charset=latin1",
       "\xC3\xA9"},
      {"windows-1252 bytes it leaves undefined are C1 controls", "\x81\x8D\x8F\x90\x9D",
       "text/plain; charset=windows-1252", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"iso-8859-15 has the euro where latin-1 has the currency sign", "\xA4", "text/plain; charset=ISO-8859-15",
       "\xE2\x82\xAC"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "text/plain; charset=koi8-r",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"windows-1251", "\xCC\xE8\xF0", "text/plain; charset=windows-1251", "\xD0\x9C\xD0\xB8\xD1\x80"},
      {"shift_jis means windows-31j (a circled one)", "\x87\x40", "text/html; charset=Shift_JIS", "\xE2\x91\xA0"},
      {"gbk decodes as gb18030", "\xC4\xE3\xBA\xC3", "text/html; charset=GBK", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"stateful iso-2022-jp", "\x1B$B$\"\x1B(Bx", "text/plain; charset=iso-2022-jp", "\xE3\x81\x82x"},
      {"iso-2022-jp's roman set has the yen sign", "\x1B(J\\a\x1B(B\\", "text/plain; charset=iso-2022-jp",
       "\xC2\xA5"
       "a\\"},
      {"an iso-2022-jp byte with the high bit set",
       "a\xA4"
       "b",
       "text/plain; charset=iso-2022-jp",
       "a\xEF\xBF\xBD"
       "b"},
      {"an undecodable byte amid shift_jis",
       "a\xFF"
       "b",
       "text/plain; charset=shift_jis",
       "a\xEF\xBF\xBD"
       "b"},
      {"a lead byte before a byte that cannot follow it", "\x82 x", "text/plain; charset=shift_jis", "\xEF\xBF\xBD x"},
      {"a character cut short at the end", "a\x82", "text/plain; charset=shift_jis", "a\xEF\xBF\xBD"},
      {"utf-16 without a bom is little endian", std::string_view("h\0i\0", 4), "text/plain; charset=utf-16", "hi"},
      {"an odd byte after utf-16", std::string_view("h\0i", 3), "text/plain; charset=utf-16le", "h\xEF\xBF\xBD"},
      {"a surrogate pair in utf-16", std::string_view("\x3D\xD8\x00\xDE", 4), "text/plain; charset=utf-16le",
       "\xF0\x9F\x98\x80"},
      {"a high surrogate cut short at the end", std::string_view("h\0\x3D\xD8", 4), "text/plain; charset=utf-16le",
       "h\xEF\xBF\xBD"},
      {"unknown label falls back to utf-8", "\xC3\xA9", "text/html; charset=x-klingon", "\xC3\xA9"},
      {"invalid utf-8 becomes replacement",
       "a\xFF"
       "b",
       "text/html; charset=utf-8",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const DecodeCase& c : kDecodeCases) {
    // Each result is reported under its case's name, so a failing label can be told from the
    // others.
    checks.expect_eq(decode_text_body(c.bytes, c.content_type), std::string(c.utf8), c.name);
  }
  // Past the first undecodable byte the rest is decoded too, at any length.
  std::string bytes;
  std::string utf8;
  // 20,000 groups of 3 input bytes make 60,000 bytes, and each group expects 6 output bytes,
  // 120,000 in all.
  for (int i = 0; i < 20'000; ++i) {
    bytes += "\x87\x40\xFF";
    utf8 += "\xE2\x91\xA0\xEF\xBF\xBD";
  }
  checks.expect(decode_text_body(bytes, "text/plain; charset=shift_jis") == utf8,
                "a long shift_jis text with an undecodable byte after every character");
}

void clock_agrees_with_file_times(const Context& context, Checks& checks) {
  // A lower bound that a zero or stuck clock fails.
  const uint64_t before = platform::now_unix_seconds();
  checks.expect(before > 1'600'000'000ULL, "the clock reads after 2020: " + std::to_string(before));
  write(checks, context.root / "stamp.txt", "x");
  const auto info = platform::entry_info(context.root / "stamp.txt");
  checks.expect(info.has_value(), "a written file's entry");
  if (!info) return;
  // Both read the same wall clock through different calls: they agree on the
  // epoch and the unit, give or take the file system's rounding.
  const uint64_t written = platform::filetime_to_unix_nanos(info->last_write_filetime) / 1'000'000'000ULL;
  // Allows 300 seconds each way: with a first reading of 1000, write times from 700 up to the
  // second reading plus 300 pass.
  checks.expect(written + 300 >= before && written <= platform::now_unix_seconds() + 300,
                fmt::format("a new file's write time {} is near the clock's {}", written, before));
}

// The game-folder lock: one holder of a folder at a time, however the folder
// is spelled, whichever process asks, and free again when its holder ends.

enum class LockAnswer { Held, Busy, Failed };

// Shows the answer as the lock call gave it, error chain included.
std::string shown_answer(const Result<std::optional<platform::FolderLock>>& answer) {
  if (!answer) return "fails: " + answer.error().chain_text();
  return *answer ? "held" : "busy";
}

// Maps the two-level result to one answer: an error is Failed, an empty optional is Busy and a
// lock is Held.
void expect_lock(Checks& checks, const fs::path& folder, LockAnswer expected, const std::string& what,
                 std::optional<platform::FolderLock>* kept = nullptr) {
  auto answer = platform::FolderLock::try_acquire(folder);
  const LockAnswer got = !answer ? LockAnswer::Failed : *answer ? LockAnswer::Held : LockAnswer::Busy;
  checks.expect(got == expected, what + " (" + text_of(folder) + "): " + shown_answer(answer));
  // Only a held lock is handed to the caller. Otherwise the answer, and any lock in it, ends when
  // this function returns, which frees the folder again.
  if (kept != nullptr && answer && *answer) *kept = std::move(*answer);
}

// The folder's other spellings the side knows; the short name must differ
// from the long one, or the case would check nothing.
std::vector<std::pair<std::string, fs::path>> other_spellings(const Context& context, const fs::path& folder,
                                                              Checks& checks) {
  std::vector<std::pair<std::string, fs::path>> spellings;
  if (context.side->short_name) {
    const auto short_name = context.side->short_name(folder);
    // A short name equal to the folder would let the spelling checks pass trivially, so it is
    // checked for and then left out.
    checks.expect(short_name && *short_name != folder,
                  "the folder has an 8.3 short name of its own: " + (short_name ? text_of(*short_name) : "none"));
    if (short_name && *short_name != folder) spellings.emplace_back("its short name", *short_name);
  }
  if (context.side->extended_form) spellings.emplace_back("its extended form", context.side->extended_form(folder));
  return spellings;
}

fs::path make_lock_folder(const Context& context, Checks& checks) {
  // Spaces and a long name make an 8.3 short name, where the system creates one, differ from the
  // folder's name.
  const fs::path folder = context.root / "Game Folder With A Long Name";
  checks.expect(bool(platform::create_folders(folder)), "creating the game folder");
  return folder;
}

void folder_lock_one_holder_in_a_process(const Context& context, Checks& checks) {
  const fs::path folder = make_lock_folder(context, checks);
  const auto spellings = other_spellings(context, folder, checks);
  for (const auto& [name, spelling] : spellings) {
    // Each spelling holds the lock for one iteration only. It is released when `lock` leaves
    // scope, before the next spelling is tried.
    std::optional<platform::FolderLock> lock;
    expect_lock(checks, spelling, LockAnswer::Held, "the folder by " + name, &lock);
    expect_lock(checks, folder, LockAnswer::Busy, "the folder again while held by " + name);
  }
  {
    std::optional<platform::FolderLock> lock;
    expect_lock(checks, folder, LockAnswer::Held, "the folder", &lock);
    // A second attempt from the same process must be busy too, not granted again to the process
    // that already holds it.
    expect_lock(checks, folder, LockAnswer::Busy, "the folder a second time in the same process");
    for (const auto& [name, spelling] : spellings) {
      expect_lock(checks, spelling, LockAnswer::Busy, "the folder a second time by " + name);
    }
    if (lock) {
      // Moving the lock out and resetting the emptied optional must not free the folder, because
      // the lock now lives in `moved` until the block ends.
      platform::FolderLock moved = std::move(*lock);
      lock.reset();
      expect_lock(checks, folder, LockAnswer::Busy, "the folder while its moved lock is held");
    }
  }
  // Every lock taken in the block above has ended by here.
  expect_lock(checks, folder, LockAnswer::Held, "the folder once its lock is released");

  const auto missing = platform::FolderLock::try_acquire(context.root / "missing");
  // The failure text must be exactly the system's text for error code 2.
  checks.expect_eq(missing ? std::string("(succeeds)") : missing.error().chain_text(), platform::os_error_text(2),
                   "a missing folder in the system's words");
  write(checks, context.root / "file.txt", "x");
  // A path to a file must fail rather than answer busy or held.
  expect_lock(checks, context.root / "file.txt", LockAnswer::Failed, "a file is no folder to lock");
}

void folder_lock_held_by_another_process(const Context& context, Checks& checks) {
  const fs::path folder = make_lock_folder(context, checks);
  const auto spellings = other_spellings(context, folder, checks);
  // The hook's absence counts as a failure, not a skip, before the case returns.
  checks.expect(bool(context.side->hold_lock_elsewhere), "the side starts a process that holds the lock");
  if (!context.side->hold_lock_elsewhere) return;
  std::string why;
  // `why` receives the side's explanation when the other process cannot take the lock.
  auto holder = context.side->hold_lock_elsewhere(folder, why);
  checks.expect(holder != nullptr, "another process takes the lock: " + why);
  if (!holder) return;
  expect_lock(checks, folder, LockAnswer::Busy, "the folder another process holds");
  for (const auto& [name, spelling] : spellings) {
    expect_lock(checks, spelling, LockAnswer::Busy, "the folder another process holds, by " + name);
  }
  // Ending the holder ends the other process's hold, so the folder must be free right after.
  holder.reset();
  expect_lock(checks, folder, LockAnswer::Held, "the folder once the process holding it has ended");
}

// Paths on their way out of the layer and into the system, files other
// programs hold, and paths built from UTF-8 text.

bool has_extended_prefix(const std::string& text) { return text.starts_with("\\\\?\\"); }

void paths_leave_the_layer_in_the_ordinary_form(const Context& context, Checks& checks) {
  const fs::path exe = context.root / "Game.exe";
  write(checks, exe, "MZ");
  const std::string folder = canonical_text(context.root);
  const std::string file = canonical_text(exe);
  checks.expect(!has_extended_prefix(folder), "a folder's canonical path is in the ordinary form: " + folder);
  checks.expect(!has_extended_prefix(file), "a file's canonical path is in the ordinary form: " + file);
#ifdef _WIN32
  // Asked in the extended form, the layer still answers in the ordinary one.
  checks.expect_eq(canonical_text(fs::path(L"\\\\?\\" + fs::path(file).native())), file,
                   "the canonical path of a path in the extended form");
#endif
  // The rest needs the side to write registry values.
  if (!context.side->set_user_string) return;
  // Windows names the value by the path as the user knows it.
  const std::string name = text_of(exe);
  checks.expect(context.side->set_user_string(kLayersKey, name, "~ HIGHDPIAWARE"), "writing a compatibility value");
  const auto canonical = platform::canonical_path(exe);
  checks.expect(canonical.has_value(), "the executable's canonical path");
  if (!canonical) return;
  // Compared through key_of: the name derived from the canonical path must match the one written,
  // up to letter case and separator style.
  checks.expect_eq(key_of(executable_value_name(*canonical)), key_of(name),
                   "the registry value name of the canonical executable");
  checks.expect_eq(compatibility_layer_value(*canonical), std::optional<std::string>("~ HIGHDPIAWARE"),
                   "the compatibility flags of the canonical executable");
}

void manual_proxy_settings_of_the_system(const Context& context, Checks& checks) {
  const auto settings = platform::manual_proxy_settings();
  // Where the side does not expect the system to read the proxy from the registry, none may be
  // reported, even though the seeded Internet Settings values name one.
  if (!context.side->manual_proxy_from_registry) {
    checks.expect(!settings, "no manual proxy of the system's own, though the Wine prefix's registry names one");
    return;
  }
  checks.expect(settings.has_value(), "the manual proxy the Internet Settings switch on");
  if (!settings) return;
  // server and bypass come back as the registry text, unsplit.
  checks.expect_eq(settings->server, kProxyServer, "ProxyServer");
  checks.expect_eq(settings->bypass, kProxyOverride, "ProxyOverride");
  if (!context.side->set_user_dword || !context.side->set_user_string) return;
  // ProxyEnable 0 turns the setting off even while ProxyServer still names a server.
  checks.expect(context.side->set_user_dword(kInternetSettingsKey, "ProxyEnable", 0), "switching the proxy off");
  checks.expect(!platform::manual_proxy_settings(), "no manual proxy while ProxyEnable is 0");
  checks.expect(context.side->set_user_dword(kInternetSettingsKey, "ProxyEnable", 1), "switching the proxy on");
  // An enabled but empty server also counts as no proxy.
  checks.expect(context.side->set_user_string(kInternetSettingsKey, "ProxyServer", ""), "emptying ProxyServer");
  checks.expect(!platform::manual_proxy_settings(), "no manual proxy while ProxyServer is empty");
  // Restores the seeded server. ProxyEnable was set back to 1 above, so the key ends as it began.
  checks.expect(context.side->set_user_string(kInternetSettingsKey, "ProxyServer", kProxyServer),
                "restoring ProxyServer");
}

void download_cache_under_a_non_ascii_local_app_data(const Context& context, Checks& checks) {
  // A user folder name with a non-ASCII letter, given as UTF-8.
  const fs::path user = fs::path(u8"Zo\u00E9");
  const fs::path local = context.root / user / "AppData" / "Local";
  const platform::EnvValue saved = platform::get_env("LOCALAPPDATA");
  // Points LOCALAPPDATA inside the case's folder.
  platform::set_env("LOCALAPPDATA", text_of(local));
  const fs::path cache = download_cache_dir();
  // Restores the variable at once, before any check, and tells an absent variable apart from one
  // set empty.
  if (saved.presence == platform::EnvPresence::Present) {
    platform::set_env("LOCALAPPDATA", saved.value);
  } else {
    platform::remove_env("LOCALAPPDATA");
  }
  // Compared as text, so the non-ASCII letter must survive the trip through the environment.
  checks.expect_eq(text_of(cache), text_of(local / "velmora" / "downloads"), "the download cache folder");
  checks.expect(bool(platform::create_folders(cache)), "creating the download cache folder");
  const auto listed = platform::list_directory(context.root);
  std::string names;
  for (const fs::path& entry : listed.value_or(std::vector<fs::path>{}))
    names += " " + shown(text_of(entry.filename()));
  // The root must hold the user folder and nothing else. A name mangled on its way through the
  // environment would create a second entry beside it.
  checks.expect(listed && listed->size() == 1 && listed->front().filename() == user,
                "the cache lands in the user's own folder; the case's folder holds" + names);
}

void files_other_programs_hold(const Context& context, Checks& checks) {
  const fs::path file = context.root / "ReShade.ini";
  // The start of every in-use message: the layer's text followed by the system's error code.
  const std::string in_use = std::string(platform::kFileInUseText) + " (os error ";
  write(checks, file, "first");
#if CORVANE_TEST_HOOKS && defined(_WIN32)
  // Windows alone has files held by others: a replace there waits a little
  // for the holder to let go.
  {
    // The first two renames report the file as in use. replace_file must retry and succeed on a
    // later attempt, and fired() confirms the faults were hit.
    platform::ScopedFault briefly_held(
        std::vector{platform::FaultPlan::at_call(platform::FaultOp::Rename, 1, platform::InjectedError::FileInUse),
                    platform::FaultPlan::at_call(platform::FaultOp::Rename, 2, platform::InjectedError::FileInUse)});
    const auto replaced = platform::replace_file(file, "second");
    checks.expect(replaced && briefly_held.fired(),
                  "a replace outlasts a file held for two attempts: " +
                      (replaced ? std::string("(succeeded)") : replaced.error().chain_text()));
  }
  checks.expect_eq(contents(file), std::optional<std::string>("second"), "the file replaced after waiting");
  {
    // Every rename of this path fails, so the retries run out and the error must carry the in-use
    // text.
    platform::ScopedFault held(platform::FaultPlan::at_every_path(platform::FaultOp::Rename, "ReShade.ini",
                                                                  platform::InjectedError::FileInUse));
    const auto refused = platform::replace_file(file, "lost");
    checks.expect(!refused && refused.error().chain_text().starts_with(in_use),
                  "a file held throughout reads as in use: " +
                      (refused ? std::string("(succeeded)") : refused.error().chain_text()));
  }
  checks.expect_eq(contents(file), std::optional<std::string>("second"), "a file held throughout keeps its content");
#endif
  // Holding a file open without sharing needs a side hook.
  if (!context.side->hold_unshared) return;
  {
    // The file stays held until `holder` leaves scope at the end of this block.
    const std::shared_ptr<void> holder = context.side->hold_unshared(file);
    checks.expect(holder != nullptr, "holding the file without sharing it");
    // Renaming over an open file reads as a refused write under Wine (and
    // often on Windows); either way the install's explanation is the one for
    // a file the game holds.
    const auto refused = platform::replace_file(file, "third");
    checks.expect(!refused && (refused.error().chain_text().starts_with(in_use) ||
                               refused.error().chain_text().starts_with("Access is denied. (os error 5)")),
                  "replacing a file another program holds: " +
                      (refused ? std::string("(succeeded)") : refused.error().chain_text()));
    // A refused replace must not leave its temporary behind.
    checks.expect(!present(context.root / "ReShade.ini.part"), "the refused replace removes its temporary");
  }
  // Past the block the hold has ended, so the same replace now succeeds.
  checks.expect(bool(platform::replace_file(file, "third")), "the file let go is replaced");
  checks.expect_eq(contents(file), std::optional<std::string>("third"), "the replaced file");
}

void long_paths_reach_the_system_in_the_extended_form(const Context& context, Checks& checks) {
  fs::path deep = context.root / "long";
  // The same depth as in the canonical path case, well over 300 characters.
  for (int level = 0; level < 8; ++level) deep /= fmt::format("level-{}-of-a-path-longer-than-windows-allows", level);
  const fs::path from = deep / "moved-from.txt";
  const fs::path to = deep / "moved-to.txt";
  checks.expect(text_of(from).size() > 300, "the deep path is long");
  // Gathers every long-path call in one lambda, so it can run on its own or while the side records
  // what reaches the system.
  const auto body = [&] {
    checks.expect(bool(platform::create_parent_folders(from)), "creating folders beyond 260 characters");
    write(checks, from, "far");
    const auto moved = platform::rename_if_absent(from, to);
    // A Result<bool>: true for a move onto a free name, and false, not an error, for a taken one.
    checks.expect(moved && *moved, "moving a file to a free name beyond 260 characters: " +
                                       (moved ? shown(*moved) : moved.error().chain_text()));
    write(checks, from, "near");
    const auto taken = platform::rename_if_absent(from, to);
    checks.expect(taken && !*taken, "a taken name beyond 260 characters is left alone: " +
                                        (taken ? shown(*taken) : taken.error().chain_text()));
    // The refused move left the first file at `to` untouched.
    checks.expect_eq(contents(to), std::optional<std::string>("far"), "the moved file");
    // rename_over replaces the taken name, so "near" now sits at `to` and `from` is gone.
    checks.expect(bool(platform::rename_over(from, to)), "renaming over a file beyond 260 characters");
    checks.expect(bool(platform::sync_file(to)), "flushing a file beyond 260 characters");
    checks.expect(bool(platform::target_info(to)) && present(to) && !present(from),
                  "the entries beyond 260 characters");
    checks.expect(bool(platform::canonical_path(to)), "the canonical path beyond 260 characters");
    checks.expect(bool(platform::open_regular_target(to)), "opening a regular file beyond 260 characters");
    checks.expect(bool(platform::copy_to_new_file(to, deep / "copy.txt")), "copying beyond 260 characters");
    checks.expect(platform::create_new_file(deep / "new.txt").value_or(false), "a new file beyond 260 characters");
    checks.expect(platform::create_new_directory(deep / "sub").value_or(false), "a new folder beyond 260 characters");
    // moved-to.txt, copy.txt, new.txt and the sub folder make four entries.
    checks.expect_eq(uint64_t{platform::count_directory_entries(deep, 10).value_or(0)}, uint64_t{4},
                     "counting a folder beyond 260 characters");
    checks.expect(bool(platform::list_directory(deep)), "listing a folder beyond 260 characters");
    checks.expect(bool(platform::remove_file(deep / "new.txt")), "removing a file beyond 260 characters");
    checks.expect(bool(platform::remove_entry(deep / "sub")), "removing a folder beyond 260 characters");
    checks.expect(bool(platform::remove_tree(context.root / "long")), "removing a tree beyond 260 characters");
  };
  // Without a recording hook the operations still run, and only what the system received goes
  // unchecked.
  if (!context.side->system_paths_during) {
    body();
    return;
  }
  // Wine takes long paths without the prefix, Windows does not: the check
  // is on what the system was handed.
  size_t long_paths = 0;
  std::vector<std::string> plain;
  for (const fs::path& path : context.side->system_paths_during(body)) {
    const std::string text = text_of(path);
    // Only paths of 260 characters or more handed to the system must carry the prefix.
    if (text.size() < 260) continue;
    ++long_paths;
    // At most four offenders are reported, keeping the output short.
    if (!has_extended_prefix(text) && plain.size() < 4) plain.push_back(text);
  }
  checks.expect(long_paths > 0, "the system was handed paths beyond 260 characters");
  for (const std::string& text : plain)
    checks.expect(false, "a path beyond 260 characters without the prefix: " + text);
}

// A folder named with separators after its name, as a pasted path or a
// dialog gives it, is the folder itself for every call that reads, lists or
// locks it; a drive's root keeps the one separator that names it.

// The folder's spellings with trailing separators; "\" is one only on Windows.
std::vector<std::string> trailing_separator_spellings(const fs::path& folder) {
  const std::string text = text_of(folder);
  // "/" and "//" are trailing separators on every system.
  std::vector<std::string> spellings = {text + "/", text + "//"};
#ifdef _WIN32
  for (const char* tail : {"\\", "\\\\", "\\/"}) spellings.push_back(text + tail);
#endif
  return spellings;
}

void a_folder_named_with_trailing_separators(const Context& context, Checks& checks) {
  const fs::path folder = context.root / "Game Folder";
  checks.expect(bool(platform::create_folders(folder)), "creating the game folder");
  write(checks, folder / "Game.exe", "MZ");
  const std::string canonical_folder = canonical_text(folder);
  const std::string canonical_exe = canonical_text(folder / "Game.exe");
  for (const std::string& text : trailing_separator_spellings(folder)) {
    // Converted from text, so the trailing separators reach the layer as written.
    const fs::path spelling = util::utf8_path(text);
    const std::string as = " as " + shown(text);
    const auto entry = platform::entry_info(spelling);
    checks.expect(entry && entry->kind == platform::EntryKind::Directory,
                  "the folder's own entry" + as + (entry ? "" : ": " + entry.error().chain_text()));
    const auto target = platform::target_info(spelling);
    checks.expect(target && target->kind == platform::EntryKind::Directory, "what the folder is" + as);
    // Every spelling must canonicalize to the folder's own path, without the separators.
    checks.expect_eq(canonical_text(spelling), canonical_folder, "the canonical path of the folder" + as);
    const auto listed = platform::list_directory(spelling);
    // The listing must name Game.exe and lead to the same file the plain path does.
    checks.expect(listed && listed->size() == 1 && listed->front().filename() == "Game.exe" &&
                      canonical_text(listed->front()) == canonical_exe,
                  "listing the folder" + as + (listed ? "" : ": " + listed.error().chain_text()));
    checks.expect_eq(uint64_t{platform::count_directory_entries(spelling, 10).value_or(0)}, uint64_t{1},
                     "counting the folder's entries" + as);
    {
      // The spelling holds the lock for this block only, and the plain name must meanwhile be
      // busy.
      std::optional<platform::FolderLock> lock;
      expect_lock(checks, spelling, LockAnswer::Held, "the folder" + as, &lock);
      expect_lock(checks, folder, LockAnswer::Busy, "the folder while held" + as);
    }
    // The reverse: the plain name holds the lock and the spelling must be busy. The lock is
    // released at the end of each iteration.
    std::optional<platform::FolderLock> lock;
    expect_lock(checks, folder, LockAnswer::Held, "the folder once released" + as, &lock);
    expect_lock(checks, spelling, LockAnswer::Busy, "the held folder" + as);
  }

  // The root of the drive the case's folder is on.
  const fs::path drive_root = context.root.root_path();
  const std::string root_text = text_of(drive_root);
  const auto root_listed = platform::list_directory(drive_root);
  checks.expect(root_listed && !root_listed->empty(), "listing the drive's root " + shown(root_text) +
                                                          (root_listed ? "" : ": " + root_listed.error().chain_text()));
  const auto root_entry = platform::entry_info(drive_root);
  checks.expect(root_entry && root_entry->kind == platform::EntryKind::Directory, "the drive's root is a folder");
  // Recording what the system receives needs both hooks.
  if (!context.side->system_paths_during || !context.side->extended_form) return;
  // What the system is handed for the root, however many separators follow it.
  const std::string extended = text_of(context.side->extended_form(drive_root));
  // The root may reach the system only in its extended form, or in that form followed by "*".
  const std::vector<std::string> expected = {extended, extended + "*"};
  const std::vector<fs::path> seen = context.side->system_paths_during([&] {
    // The root as named, with its final separator doubled, and followed by "/".
    for (const std::string& text : {root_text, root_text + root_text.back(), root_text + "/"}) {
      (void)platform::target_info(util::utf8_path(text));
      (void)platform::list_directory(util::utf8_path(text));
    }
  });
  checks.expect(!seen.empty(), "the system was handed the drive's root");
  for (const fs::path& path : seen) {
    const std::string text = text_of(path);
    // Any other text means a trailing separator reached the system.
    checks.expect(text == expected[0] || text == expected[1], "the drive's root reaches the system as " +
                                                                  shown(expected[0]) + " or " + shown(expected[1]) +
                                                                  ", not " + shown(text));
  }
}

// run_all runs these in this order, and each case's index appears in its folder's name.
constexpr Case kCases[] = {
    {"registry values read back", registry_values_read_back},
    {"file version of a DLL", file_version_of_a_dll},
    {"canonical paths of files, folders and links", canonical_paths_of_files_folders_and_links},
    {"entries, links and bounded reads", entries_links_and_bounded_reads},
    {"writes go through temporary names", writes_go_through_temporary_names},
    {"environment round trips", environment_round_trips},
    {"SHA-256 digests", sha256_digests},
    {"charsets decode to UTF-8", charsets_decode_to_utf8},
    {"clock agrees with file times", clock_agrees_with_file_times},
    {"folder lock: one holder in a process", folder_lock_one_holder_in_a_process},
    {"folder lock: held by another process", folder_lock_held_by_another_process},

    {"paths leave the layer in the ordinary form", paths_leave_the_layer_in_the_ordinary_form},
    {"the download cache under a non-ASCII LOCALAPPDATA", download_cache_under_a_non_ascii_local_app_data},
    {"files other programs hold", files_other_programs_hold},
    {"the manual proxy of the system", manual_proxy_settings_of_the_system},
    {"long paths reach the system in the extended form", long_paths_reach_the_system_in_the_extended_form},
    {"a folder named with trailing separators", a_folder_named_with_trailing_separators},
};

}  // namespace

std::span<const Case> all_cases() { return kCases; }

std::span<const RegistryValue> registry_values() { return kRegistryValues; }

std::vector<Outcome> run_all(const fs::path& scratch, const Side& side) {
  std::vector<Outcome> outcomes;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    Outcome outcome{kCases[i].name, {}};
    // A random suffix keeps a new case folder from colliding with one left behind by an earlier
    // run.
    const fs::path root = scratch / fmt::format("case-{}-{}", i, platform::random_name(8));
    Checks checks;
    // When the folder cannot be made, the case fails without running.
    if (auto made = platform::create_folders(root); !made) {
      checks.expect(false, "creating the case's folder: " + made.error().chain_text());
    } else {
      // As made, not canonical: an extended-length path ("\\?\C:\...") is
      // taken literally by Windows, ".." included.
      const Context context{root, &side};
      kCases[i].run(context, checks);
      // Under Wine removing a link removes what it leads to: the links the
      // case made stay for the harness to clear.
      if (auto removed = platform::remove_tree(root); !removed && side.links_are_entries) {
        checks.expect(false, "removing the case's folder: " + removed.error().chain_text());
      }
    }
    // Read after the case and the removal check, so everything recorded for this case lands in its
    // outcome.
    outcome.failures = checks.failures();
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace corvane::test::platform_cases
