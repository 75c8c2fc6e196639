#include "platform/wine_registry_lookup.h"

#include <utility>

#include "util/ascii_case.h"

namespace corvane::platform::wine {

// What one pass kept for its target key.
struct LazyHive::Pass {
  std::vector<std::string> target;        // ASCII-lowercased names
  std::optional<std::string> value_name;  // set: only this value of the target was kept
  // [k]: the target's first k + 1 names name a key, and what that key's own
  // sections say about links.
  std::vector<char> ancestor_exists;
  std::vector<KeyFacts> ancestors;
  bool target_exists = false;
  // The target ("") and the keys below it by their names after the target's,
  // joined with "\"; keys named only as ancestors of others are included.
  std::map<std::string, KeyFacts> subtree;
  bool subtree_complete = true;
  bool values_complete = true;
  std::optional<std::string> root_path;
  size_t bytes = 0;
};

namespace {

constexpr size_t kEntryCost = 96;  // a map node and its bookkeeping, roughly

size_t value_cost(const RegValue& value) { return kEntryCost + value.name.size() + value.data.size(); }

std::string joined(const std::vector<std::string>& names, size_t from, size_t to) {
  std::string path;
  for (size_t i = from; i < to; ++i) {
    if (i > from) path += '\\';
    path += names[i];
  }
  return path;
}

std::vector<std::string> folded_names(std::string_view path) {
  std::vector<std::string> names;
  for (const std::string_view name : split_key_path(path)) names.push_back(fold_name(name));
  return names;
}

bool starts_with(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
  if (prefix.size() > names.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (names[i] != prefix[i]) return false;
  }
  return true;
}

// Keeps what a pass is asked for, and no more than its budget.
class PassSink : public RegScanSink {
 public:
  PassSink(LazyHive::Pass& pass, size_t budget) : pass_(pass), budget_(budget) {
    pass_.ancestor_exists.assign(pass_.target.size(), 0);
    pass_.ancestors.assign(pass_.target.size(), KeyFacts{});
    if (pass_.target.empty()) pass_.target_exists = true;  // the root always is
  }

  void root_path(std::string path) override { pass_.root_path = std::move(path); }

  bool section(const std::vector<std::string_view>& names) override {
    mode_ = Mode::None;
    current_in_subtree_ = false;
    current_is_target_ = false;
    const size_t depth = pass_.target.size();
    size_t common = 0;
    while (common < names.size() && common < depth &&
           util::equals_ignoring_ascii_case(names[common], pass_.target[common])) {
      ++common;
    }
    for (size_t k = 0; k < common; ++k) pass_.ancestor_exists[k] = 1;
    if (common == names.size() && names.size() < depth) {
      if (names.empty()) return false;  // the root: links there are never followed
      current_ = &pass_.ancestors[names.size() - 1];
      mode_ = Mode::LinkOnly;
      return true;
    }
    if (common < depth) return false;
    pass_.target_exists = true;
    const bool at_target = names.size() == depth;
    if (pass_.value_name) {
      if (!at_target) return false;
      current_ = &entry("");
      current_in_subtree_ = true;
      current_is_target_ = true;
      mode_ = Mode::OneValue;
      return true;
    }
    if (pass_.subtree_complete) {
      std::string rel;
      entry(rel);
      for (size_t i = depth; i < names.size(); ++i) {
        if (i > depth) rel += '\\';
        rel += fold_name(names[i]);
        entry(rel);
      }
      current_ = &entry(rel);
      current_in_subtree_ = true;
      current_is_target_ = at_target;
      mode_ = Mode::All;
    } else if (at_target) {
      current_ = &entry("");
      current_in_subtree_ = true;
      current_is_target_ = true;
      mode_ = pass_.values_complete ? Mode::All : Mode::LinkOnly;
    } else {
      return false;
    }
    hold_budget();
    return mode_ != Mode::None;
  }

  void value(RegValue&& value) override {
    if (mode_ == Mode::None) return;
    std::string folded = fold_name(value.name);
    if (folded == fold_name(kLinkValueName)) {
      pass_.bytes += value_cost(value);
      current_->link_value = value;
    }
    if (mode_ == Mode::All || (mode_ == Mode::OneValue && folded == *pass_.value_name)) {
      pass_.bytes += value_cost(value);
      current_->values[std::move(folded)] = std::move(value);
    }
    hold_budget();
  }

  void link() override {
    if (mode_ != Mode::None) current_->is_link = true;
  }

 private:
  enum class Mode { None, LinkOnly, All, OneValue };

  KeyFacts& entry(const std::string& rel) {
    auto [it, added] = pass_.subtree.try_emplace(rel);
    if (added) pass_.bytes += kEntryCost + rel.size();
    return it->second;
  }

  // Over budget, the keys below the target go first, then the target's own
  // values (their link facts stay: finding keys needs them).
  void hold_budget() {
    // A pass for one value keeps that value alone, which its limit bounds.
    if (pass_.bytes <= budget_ || pass_.value_name) return;
    if (pass_.subtree_complete) {
      pass_.subtree_complete = false;
      KeyFacts target = std::move(pass_.subtree[""]);
      pass_.subtree.clear();
      pass_.subtree.emplace("", std::move(target));
      if (current_in_subtree_) {
        // The section being read was below the target: its values go nowhere now.
        current_ = current_is_target_ ? &pass_.subtree[""] : nullptr;
        if (!current_is_target_) mode_ = Mode::None;
      }
      pass_.bytes = recount();
      if (pass_.bytes <= budget_) return;
    }
    if (pass_.values_complete) {
      pass_.values_complete = false;
      pass_.subtree[""].values.clear();
      if (current_is_target_ && mode_ == Mode::All) mode_ = Mode::LinkOnly;
      pass_.bytes = recount();
    }
  }

  size_t recount() const {
    size_t bytes = 0;
    for (const KeyFacts& facts : pass_.ancestors) {
      if (facts.link_value) bytes += value_cost(*facts.link_value);
    }
    for (const auto& [rel, facts] : pass_.subtree) {
      bytes += kEntryCost + rel.size();
      if (facts.link_value) bytes += value_cost(*facts.link_value);
      for (const auto& [name, value] : facts.values) bytes += value_cost(value);
    }
    return bytes;
  }

  LazyHive::Pass& pass_;
  size_t budget_;
  KeyFacts* current_ = nullptr;
  bool current_in_subtree_ = false;  // current_ is an entry of pass_.subtree
  bool current_is_target_ = false;
  Mode mode_ = Mode::None;
};

}  // namespace

LazyHive::LazyHive(OpenPass open, std::string default_root_path, LookupLimits limits)
    : open_(std::move(open)), default_root_path_(std::move(default_root_path)), limits_(limits) {}

std::shared_ptr<const LazyHive::Pass> LazyHive::run_pass(const std::vector<std::string>& target,
                                                         std::optional<std::string> value_name) {
  auto pass = std::make_shared<Pass>();
  pass->target = target;
  pass->value_name = std::move(value_name);
  ++passes_;
  if (auto lines = open_ ? open_() : nullptr) {
    PassSink sink(*pass, limits_.pass_budget_bytes);
    scan_wine_registry(*lines, sink, ScanLimits{limits_.max_value_bytes});
    if (lines->failed()) {
      // What a broken read gave is not the file: the hive reads as empty.
      auto empty = std::make_shared<Pass>();
      empty->target = target;
      empty->value_name = pass->value_name;
      PassSink reset(*empty, limits_.pass_budget_bytes);
      pass = std::move(empty);
    }
  } else {
    PassSink reset(*pass, limits_.pass_budget_bytes);
  }
  if (pass->root_path) root_path_ = pass->root_path;
  keep(pass);
  return pass;
}

void LazyHive::keep(std::shared_ptr<const Pass> pass) {
  cache_bytes_ += pass->bytes;
  cache_.push_back(std::move(pass));
  while (cache_.size() > 1 && cache_bytes_ > limits_.cache_budget_bytes) {
    cache_bytes_ -= cache_.front()->bytes;
    cache_.pop_front();
  }
}

std::optional<LazyHive::Answer> LazyHive::cached(const std::vector<std::string>& names, bool with_values) const {
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    const std::shared_ptr<const Pass>& pass = *it;
    if (pass->value_name) continue;
    const size_t depth = pass->target.size();
    // A pass for a key below knows whether this one exists and where it
    // links, not its values.
    if (!with_values && names.size() < depth && starts_with(pass->target, names)) {
      if (names.empty()) return Answer{true, nullptr, pass, true};
      const size_t k = names.size() - 1;
      return Answer{pass->ancestor_exists[k] != 0, &pass->ancestors[k], pass, true};
    }
    if (names.size() == depth && names == pass->target) {
      const auto found = pass->subtree.find("");
      const KeyFacts* facts = found == pass->subtree.end() ? nullptr : &found->second;
      return Answer{pass->target_exists, facts, pass, pass->values_complete};
    }
    if (names.size() > depth && pass->subtree_complete && starts_with(names, pass->target)) {
      const auto found = pass->subtree.find(joined(names, depth, names.size()));
      if (found == pass->subtree.end()) return Answer{false, nullptr, pass, true};
      return Answer{true, &found->second, pass, true};
    }
  }
  return std::nullopt;
}

// What the cache knows of `names`, after a pass for `target` (which starts
// with them) when it knew nothing.
LazyHive::Answer LazyHive::answer(const std::vector<std::string>& names, const std::vector<std::string>& target,
                                  bool with_values) {
  if (auto known = cached(names, with_values)) return *known;
  run_pass(target, std::nullopt);
  if (auto known = cached(names, with_values)) return *known;
  return Answer{};  // unreachable: the pass answers every prefix of its target
}

std::optional<FoundKey> LazyHive::find(std::string_view path) {
  // Walked as RegHive::find walks its tree: each ancestor must exist, and a
  // link replaces the walked names with its target's.
  std::vector<std::string> names = folded_names(path);
  size_t hops = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> walked(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    const Answer step = answer(walked, names, false);
    if (!step.exists) return std::nullopt;
    const std::string root_path = root_path_ && !root_path_->empty() ? *root_path_ : default_root_path_;
    if (step.facts == nullptr || !step.facts->is_link || root_path.empty() || !step.facts->link_value) continue;
    const auto target = link_target_below_root(*step.facts->link_value, root_path);
    if (!target) continue;
    if (++hops > kMaxLinkHops) return std::nullopt;
    std::vector<std::string> redirected = folded_names(*target);
    for (size_t rest = i + 1; rest < names.size(); ++rest) redirected.push_back(std::move(names[rest]));
    names = std::move(redirected);
    i = static_cast<size_t>(-1);  // the loop's ++i restarts at 0
  }
  const Answer key = answer(names, names, true);
  if (!key.exists) return std::nullopt;
  static const KeyFacts kNoFacts;
  return FoundKey{key.pass, key.facts != nullptr ? key.facts : &kNoFacts, key.values_complete, std::move(names)};
}

std::optional<RegValue> LazyHive::value(const FoundKey& key, std::string_view name) {
  const std::string folded = fold_name(name);
  const KeyFacts* facts = key.facts;
  std::shared_ptr<const Pass> single;
  if (!key.values_complete) {
    for (const auto& pass : cache_) {
      if (pass->value_name == folded && pass->target == key.names) single = pass;
    }
    if (!single) single = run_pass(key.names, folded);
    const auto found = single->subtree.find("");
    if (found == single->subtree.end()) return std::nullopt;
    facts = &found->second;
  }
  const auto it = facts->values.find(folded);
  if (it == facts->values.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane::platform::wine
