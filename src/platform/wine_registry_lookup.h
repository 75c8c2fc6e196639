// wine_registry_lookup.h — keys of a Wine registry file found by passes over
// the file that keep only what was asked for: the key with its subkeys, and
// whether each of its ancestors exists and where it links. Passes are cached
// within a budget, so the engine's few questions cost a few passes and a
// registry file of any size costs little memory. Pure: the file is opened by
// the caller's function, so tests and fuzzing pass over texts.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wine_registry.h"

namespace corvane::platform::wine {

struct LookupLimits {
  size_t max_line_bytes = 1 << 20;    // a longer line is cut to this (PieceLines)
  size_t max_value_bytes = 64 << 10;  // a longer value is kept as oversized, without data
  // What one pass keeps at most. A key's subtree over it keeps the key
  // alone; a key whose own values are over it reads each value by a pass.
  size_t pass_budget_bytes = 2 << 20;
  // What the cached passes hold together; the oldest go first.
  size_t cache_budget_bytes = 4 << 20;
};

// One key as the sections that name it leave it (later values replace
// earlier ones of the same name).
struct KeyFacts {
  bool is_link = false;
  std::optional<RegValue> link_value;      // its last "SymbolicLinkValue"
  std::map<std::string, RegValue> values;  // by ASCII-lowercased name
};

// A key that a LazyHive found; it stays readable while it is held.
struct FoundKey {
  std::shared_ptr<const void> keep;  // what `facts` lives in
  const KeyFacts* facts = nullptr;
  bool values_complete = true;     // false: LazyHive::value passes over the file for each value
  std::vector<std::string> names;  // the key's path after links, ASCII-lowercased
};

class LazyHive {
 public:
  // A fresh pass over the file from its start; nullptr when it cannot be
  // read, which makes an empty hive (as a pass that fails part-way does).
  using OpenPass = std::function<std::unique_ptr<RegLineSource>()>;

  // `default_root_path` names the hive when its file does not
  // (";; All keys relative to ..."): link targets start with it.
  LazyHive(OpenPass open, std::string default_root_path, LookupLimits limits = {});

  // The key at a backslash-separated path (names compared ignoring ASCII
  // case, links inside the hive followed), as RegHive::find finds it.
  std::optional<FoundKey> find(std::string_view path);

  // A value of a found key by name (ASCII case ignored).
  std::optional<RegValue> value(const FoundKey& key, std::string_view name);

  // Passes made over the file so far.
  size_t passes() const { return passes_; }

  struct Pass;  // what one pass kept

 private:
  struct Answer {
    bool exists = false;
    const KeyFacts* facts = nullptr;  // null for a key that no section names itself
    std::shared_ptr<const Pass> pass;
    bool values_complete = true;
  };

  // What the cached passes know of the key at `names`; `with_values`: its
  // values too, not only whether it exists and where it links.
  std::optional<Answer> cached(const std::vector<std::string>& names, bool with_values) const;
  Answer answer(const std::vector<std::string>& names, const std::vector<std::string>& target, bool with_values);
  std::shared_ptr<const Pass> run_pass(const std::vector<std::string>& target, std::optional<std::string> value_name);
  void keep(std::shared_ptr<const Pass> pass);

  OpenPass open_;
  std::string default_root_path_;
  std::optional<std::string> root_path_;  // from the file, once a pass saw it
  LookupLimits limits_;
  std::deque<std::shared_ptr<const Pass>> cache_;  // oldest first
  size_t cache_bytes_ = 0;
  size_t passes_ = 0;
};

}  // namespace corvane::platform::wine
