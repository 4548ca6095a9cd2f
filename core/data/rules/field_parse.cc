#include "core/data/rules/field_parse.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/data/rules/codec.h"
#include "core/data/rules/find.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/rule_split.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/selector_gate.h"
#include "core/data/rules/texts.h"
#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"

namespace fernwick::dataapi {

namespace {

bool IsVoidTag(const html::Node* n) {
  static constexpr std::string_view kVoid[] = {"area",  "base", "basefont", "bgsound", "br",    "col",
                                               "embed", "hr",   "img",      "input",   "link",  "meta",
                                               "param", "source", "track",  "wbr",     "frame", "keygen"};
  if (n->ns() != html::Namespace::kHtml) return false;
  for (std::string_view v : kVoid) {
    if (n->tag() == v) return true;
  }
  return false;
}

// The selector of a single-value rule, or "" when the rule is not one.
std::string FieldSelector(std::string_view rule) {
  if (rule.ends_with("[]") || rule == "." || rule.starts_with("@")) return "";
  auto codec = CodecOf(rule);
  if (!codec || codec->is_codec) return "";
  SplitRuleResult split = SplitRule(rule);
  if (split.selector.empty() || split.all_matches) return "";
  // Pseudo-classes may look at what comes after an element.
  if (split.selector.find(':') != std::string::npos) return "";
  return split.selector;
}

void CollectSelectors(const Value& rules, std::vector<std::string>* out) {
  if (rules.IsObject()) {
    for (const std::string& key : rules.object().Keys()) CollectSelectors(*rules.object().Get(key), out);
  } else if (rules.IsText()) {
    out->push_back(FieldSelector(rules.text()));
  }
}

// Follows the build: records the first visible match of every selector and
// stops the build once each is closed by its end tag.
class FieldWatch : public html::TreeWatch {
 public:
  // By the page's rules tag for token.
  explicit FieldWatch(std::string_view token) {
    Add("script[" + std::string(kRulesNameAttr) + "~=\"" + std::string(token) + "\"]", true);
  }
  // By the given rules.
  explicit FieldWatch(const Value& rules) {
    AddRules(rules);
    Know();
  }

  void Started(html::Node* el) override {
    if (off_) return;
    for (Target& t : targets_) {
      if (t.first == nullptr && t.cs.Test(el) && Visible(el, t.rules_tag)) t.first = el;
    }
  }

  // The write reads only the nodes made until every target is closed.
  bool LeavesRest() const override { return true; }

  // Once every selector is known and no first match is open, the write
  // reads the content of the first matches alone: the elements around them
  // need only their tags.
  bool Prunes() const override {
    if (off_ || !known_) return false;
    for (const Target& t : targets_) {
      if (t.first != nullptr && !t.done) return false;
    }
    return true;
  }
  bool Whole(const html::Node* el) override {
    for (const Target& t : targets_) {
      if (t.first == el) return true;
    }
    return false;
  }
  // A closed element that neither is nor holds a first match: whether later
  // elements match depends on their ancestors alone, so it is not needed.
  bool Drop(const html::Node* el) override {
    if (off_ || !up_only_) return false;
    const size_t at = el->start_tag().begin;
    for (const Target& t : targets_) {
      // A first match made since el began lies inside it.
      if (t.first != nullptr && t.first->start_tag().begin >= at) return false;
    }
    return true;
  }

  // Elements that are no first match and hold none are dropped: the build
  // may pass over them unmade.
  bool Skips() const override { return up_only_ && Prunes(); }
  // A start tag whose element may be the first match of a selector not
  // matched yet.
  bool Wanted(const html::Token& tag, std::string_view input) const override { return MayBeFirst(tag, input); }
  bool WantedPlain(const html::PlainTag& tag, std::string_view input) const override {
    return MayBeFirst(tag, input);
  }
  bool MayWantName(std::string_view name) const override {
    for (const Target& t : targets_) {
      if (t.first != nullptr) continue;
      for (const CompiledGroup& g : t.cs.groups()) {
        if (g.matcher.MayMatchName(name)) return true;
      }
    }
    return false;
  }

  // The watch gave up: the tree is whole but for what a lean build left out.
  bool off() const { return off_; }

  bool InputPlain() const override { return input_plain_ && input_plain_(); }
  void set_input_plain(std::function<bool()> f) { input_plain_ = std::move(f); }

  // While no selector of the data has its first match, what the build read
  // holds none (the rules tag is read, never written).
  void ReadTo(size_t offset) override {
    if (!unmatched_before_) return;
    for (const Target& t : targets_) {
      if (!t.rules_tag && t.first != nullptr) return;
    }
    unmatched_before_(offset);
  }
  void set_unmatched_before(std::function<void(size_t)> f) { unmatched_before_ = std::move(f); }

  bool Closed(html::Node* el) override {
    if (off_) return false;
    for (size_t i = 0; i < targets_.size(); ++i) {
      Target& t = targets_[i];
      if (t.first != el || t.done) continue;
      if (!Complete(el)) return Off();
      t.done = true;
      --left_;
      if (t.rules_tag) ReadRules(el);
      if (off_) return false;
    }
    return left_ == 0;
  }

  // Each selector, whether it finds the rules tag, and the element that
  // must be its first match.
  struct First {
    std::string selector;
    bool rules_tag;
    html::Node* element;
  };
  std::vector<First> Firsts() const {
    std::vector<First> out;
    for (const Target& t : targets_) out.push_back(First{t.cs.source(), t.rules_tag, t.first});
    return out;
  }

 private:
  struct Target {
    CompiledSelector cs;
    bool rules_tag = false;
    html::Node* first = nullptr;
    bool done = false;
  };

  bool Off() {
    off_ = true;
    return false;
  }

  // A start tag (a token or a plain tag) whose element may match a
  // selector not matched yet.
  template <class Tag>
  bool MayBeFirst(const Tag& tag, std::string_view input) const {
    for (const Target& t : targets_) {
      if (t.first != nullptr) continue;
      for (const CompiledGroup& g : t.cs.groups()) {
        if (g.matcher.MayMatchStartTag(tag, input)) return true;
      }
    }
    return false;
  }

  // Every selector is known now.
  void Know() {
    if (off_) return;
    known_ = true;
    up_only_ = true;
    for (const Target& t : targets_) up_only_ = up_only_ && t.cs.LooksOnlyUp();
  }

  static bool Complete(const html::Node* el) { return el->end_tag() != html::kNoSpan || IsVoidTag(el); }

  static bool Visible(const html::Node* el, bool rules_tag) {
    if (!rules_tag && el->IsHtml("script") && el->HasAttribute(kRulesNameAttr)) return false;
    for (const html::Node* n = el; n != nullptr && n->is_element(); n = n->parent()) {
      if (n->HasAttribute(kCmsTemplateAttr) || IsNoData(n)) return false;
    }
    return true;
  }

  void Add(const std::string& selector, bool rules_tag) {
    auto cs = CompileSelector(selector);
    if (selector.empty() || !cs || !cs->Plain() || cs->anchored() || cs->groups().empty()) {
      off_ = true;
      return;
    }
    targets_.push_back(Target{std::move(*cs), rules_tag});
    ++left_;
  }

  void AddRules(const Value& rules) {
    if (!FieldRules(rules)) {
      off_ = true;
      return;
    }
    std::vector<std::string> selectors;
    CollectSelectors(rules, &selectors);
    for (const std::string& s : selectors) Add(s, false);
  }

  // The rules tag el just closed: its selectors join, matched first against
  // the tree made so far (el's ancestors are the elements still open).
  void ReadRules(html::Node* el) {
    const std::string* version = el->GetAttribute(kRulesVersionAttr);
    if (version == nullptr || (*version != "1" && *version != "2")) return (void)Off();
    auto rules = ParseRelaxed(TrimmedText(el));
    if (!rules) return (void)Off();
    size_t from = targets_.size();
    AddRules(*rules);
    if (off_) return;
    Know();
    html::Node* root = el->document()->root();
    Finder finder;
    for (size_t i = from; i < targets_.size(); ++i) {
      Target& t = targets_[i];
      auto found = finder.First(root, t.cs.source());
      if (!found) return (void)Off();
      t.first = *found;
      if (t.first == nullptr) continue;
      if (Complete(t.first)) {
        t.done = true;
        --left_;
      } else if (!IsAncestor(t.first, el)) {
        return (void)Off();  // closed without an end tag
      }
    }
  }

  static bool IsAncestor(const html::Node* a, const html::Node* n) {
    for (const html::Node* p = n->parent(); p != nullptr; p = p->parent()) {
      if (p == a) return true;
    }
    return false;
  }

  std::vector<Target> targets_;
  size_t left_ = 0;
  bool off_ = false;
  bool known_ = false;    // every selector is among targets_
  bool up_only_ = false;  // known_, and every selector looks only at ancestors
  std::function<bool()> input_plain_;  // see InputPlain
  std::function<void(size_t)> unmatched_before_;  // see ReadTo
};

// The whole tree of the page (ParseBytes), the simple builder already known
// to refuse it.
base::Result<Document> FullParse(std::string_view body) {
  auto tree = html::ParseWithFullParser(body);
  if (!tree) return base::Fail(std::move(tree).error());
  RestoreAttrOrder((*tree)->root(), body);
  return Document(std::move(*tree));
}

base::Result<Document> ParseWatched(std::string_view page, FieldWatch& watch) {
  std::string_view body = StripByteOrderMark(page);
  std::unique_ptr<html::Document> tree = html::BuildSimpleTree(body, &watch);
  if (!tree) return FullParse(body);
  if (!tree->partial()) return Document(std::move(tree));
  // A watch that gave up after the build began to leave nodes out.
  if (watch.off()) return ParseBytes(page);
  Document doc(std::move(tree));
  // The first matches as the write will find them must be the ones the
  // build stopped after; should they not be, the whole tree it is.
  for (const FieldWatch::First& f : watch.Firsts()) {
    Finder finder(FindOptions{.keep_rules_tags = f.rules_tag});
    auto found = finder.First(doc.Root(), f.selector);
    if (!found || *found != f.element || f.element == nullptr) return ParseBytes(page);
  }
  return doc;
}

}  // namespace

bool FieldRules(const Value& rules) {
  if (rules.IsObject()) {
    for (const std::string& key : rules.object().Keys()) {
      if (!FieldRules(*rules.object().Get(key))) return false;
    }
    return true;
  }
  return rules.IsText() && !FieldSelector(rules.text()).empty();
}

base::Result<Document> ParseForFieldsByTag(std::string_view page, std::string_view token,
                                           std::function<bool()> input_plain,
                                           std::function<void(size_t)> unmatched_before) {
  if (!ValidRulesToken(token)) return ParseBytes(page);
  FieldWatch watch(token);
  watch.set_input_plain(std::move(input_plain));
  watch.set_unmatched_before(std::move(unmatched_before));
  return ParseWatched(page, watch);
}

base::Result<Document> ParseForFields(std::string_view page, const Value& rules) {
  if (!FieldRules(rules)) return ParseBytes(page);
  FieldWatch watch(rules);
  return ParseWatched(page, watch);
}

}  // namespace fernwick::dataapi
