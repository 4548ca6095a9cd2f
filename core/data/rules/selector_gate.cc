#include "core/data/rules/selector_gate.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/data/rules/contains_filter.h"
#include "core/data/rules/name_tables.h"
#include "core/data/values/errors.h"
#include "core/data/values/quote.h"
#include "core/data/rules/selector_scan.h"
#include "core/data/rules/texts.h"
#include "lib/base/utf8.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kSupportedPseudos[] = {
    "not",        "has",          "nth-child",  "nth-last-child", "nth-of-type", "nth-last-of-type", "first-child",
    "last-child", "first-of-type", "last-of-type", "only-child",  "only-of-type", "root",           "first",
    "last",       "eq",           "nth",        "contains",       "checked"};
constexpr std::string_view kFilterPseudos[] = {"first", "last", "eq", "nth", "contains", "checked"};
constexpr std::string_view kPositionalPseudos[] = {"first", "last", "eq", "nth"};

// Attributes whose values HTML compares ASCII case-insensitively in selectors.
constexpr std::string_view kFoldedAttributes[] = {
    "accept",  "accept-charset", "align",    "alink",    "axis",     "bgcolor",  "charset",  "checked",
    "clear",   "codetype",       "color",    "compact",  "declare",  "defer",    "dir",      "direction",
    "disabled", "enctype",       "face",     "frame",    "hreflang", "http-equiv", "lang",   "language",
    "link",    "media",          "method",   "multiple", "nohref",   "noresize", "noshade",  "nowrap",
    "readonly", "rel",           "rev",      "rules",    "scope",    "scrolling", "selected", "shape",
    "target",  "text",           "type",     "valign",   "valuetype", "vlink"};

// Reasons for the pseudo-classes the gate refuses.
const std::map<std::string_view, std::string>& RefusedPseudos() {
  static const std::map<std::string_view, std::string> table = [] {
    std::map<std::string_view, std::string> t = {
        {"matches",
         "the core's engine reads :matches as a regular-expression match over text while the page's selector parser "
         "treats it as :is, and neither reports an error"},
        {"matchesown", "the page's selector parser fails on :matchesOwn while the core's engine matches"},
        {"containsown", "the page's selector parser fails on :containsOwn while the core's engine matches"},
        {"haschild", "the page's selector parser fails on :haschild while the core's engine matches"},
        {"lang", "the page's selector parser fails on :lang while the core's engine matches and returns text nodes"},
        {"enabled",
         "the page's selector parser reads :enabled as :not(:disabled) on any element while the core's engine limits "
         "it to form controls and a, area and link elements with href"},
        {"disabled",
         "the core's engine inherits disabled from an enclosing fieldset with disabled while the page's selector "
         "parser looks only at the element's own attribute"},
        {"empty", "the core's engine ignores whitespace-only text while the page's selector parser does not"},
        {"focus", "the page's selector parser fails on :focus while the core's engine returns no matches without failing"},
        {"target",
         "the page's selector parser fails on :target while the core's engine returns no matches without failing"},
        {"selected", "the core's engine has no :selected; use :checked"},
        {"input",
         "the page's selector parser's :input matches form controls while the core's engine accepts the name and "
         "matches nothing"},
        {"scope", "only a leading :scope followed by a space or > is supported"},
        {"link", "no server can observe link state; use [href]"},
        {"visited", "no server can observe visited state, so this could only ever match nothing"},
        {"hover", "no server can observe hover state, so this could only ever match nothing"},
        {"active", "no server can observe active state, so this could only ever match nothing"},
    };
    for (std::string_view name : {"gt", "lt", "even", "odd", "is", "where", "parent", "header", "button", "submit",
                                  "text", "password", "radio", "file", "image", "reset"}) {
      t.emplace(name, fmt::format("the core's engine has no :{} pseudo-class", name));
    }
    return t;
  }();
  return table;
}

// A character in single quotes, unprintable ones escaped.
std::string QuoteChar(std::string_view s, size_t at) {
  base::DecodedRune r = base::DecodeRune(s.substr(at));
  if (r.size == 1 && static_cast<unsigned char>(s[at]) >= 0x80) {
    return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(s[at]));
  }
  char32_t c = r.rune;
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\v': return "'\\v'";
    default: break;
  }
  if (IsPrintable(c)) return "'" + std::string(s.substr(at, r.size)) + "'";
  if (c < 0x80) return fmt::format("'\\x{:02x}'", static_cast<unsigned>(c));
  if (c < 0x10000) return fmt::format("'\\u{:04x}'", static_cast<unsigned>(c));
  return fmt::format("'\\U{:08x}'", static_cast<unsigned>(c));
}

bool IsModelledAscii(char c) {
  if (IsCssSpace(c)) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("#*+,-.>_|~").find(c) != std::string_view::npos;
}

// The reason for the first byte outside every token that the gate does not
// model, or "" when there is none.
std::string UnmodelledReason(std::string_view s, const std::vector<GroupScan>& groups) {
  std::vector<bool> modelled(s.size(), false);
  for (const GroupScan& g : groups) {
    for (const PseudoToken& t : g.pseudos) std::fill(modelled.begin() + t.start, modelled.begin() + t.end, true);
    for (const AttrToken& t : g.attrs) std::fill(modelled.begin() + t.start, modelled.begin() + t.end, true);
  }
  size_t i = 0;
  while (i < s.size()) {
    if (modelled[i]) {
      i++;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == '\\') {
      i += EscapeLen(s, i);
      continue;
    }
    if (b >= 0x80) {
      base::DecodedRune r = base::DecodeRune(s.substr(i));
      if (r.size > 1 && (r.rune == 0x85 || r.rune == 0xA0)) {
        return fmt::format(
            "the whitespace character {} at offset {} ends a selector for the page's selector parser and continues an "
            "identifier for the core's engine, so the two engines would read a different selector",
            QuoteChar(s, i), i);
      }
      i += std::max<size_t>(r.size, 1);
      continue;
    }
    if (b == 0x0B) {
      return fmt::format(
          "the whitespace character {} at offset {} ends a selector for the page's selector parser and continues an "
          "identifier for the core's engine, so the two engines would read a different selector",
          QuoteChar(s, i), i);
    }
    if (!IsModelledAscii(static_cast<char>(b))) {
      return fmt::format(
          "the character {} at offset {} is not part of any selector syntax this gate models; it would reach the "
          "html selector engine unclassified",
          QuoteChar(s, i), i);
    }
    i++;
  }
  return {};
}

// Replaces a leading ":scope" followed by white space or ">" in each group.
std::string AnchorLeadingScope(std::string_view s, bool* anchored) {
  std::string out;
  size_t copied = 0;
  for (auto [start, end] : SplitTopLevelCommas(s)) {
    size_t p = start;
    while (p < end && IsCssSpace(s[p])) p++;
    std::string_view rest = s.substr(p, end - p);
    if (!rest.starts_with(":scope") || rest.size() == 6) continue;
    char next = rest[6];
    if (!IsCssSpace(next) && next != '>') continue;
    size_t q = 6;
    while (q < rest.size() && IsCssSpace(rest[q])) q++;
    if (q >= rest.size() || rest[q] == '+' || rest[q] == '~') continue;
    out.append(s.substr(copied, p - copied));
    out += "[";
    out += kScopeContextAttr;
    out += "]";
    copied = p + 6;
    *anchored = true;
  }
  out.append(s.substr(copied));
  return out;
}

bool HasNonAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsFolded(const AttrToken& t) {
  return !t.op.empty() && (t.flag == "i" || (t.flag.empty() && IsOneOf(kFoldedAttributes, t.name)));
}

std::string ValidateGroup(const GroupScan& g) {
  for (const PseudoToken& t : g.pseudos) {
    if (t.colons == 2) return "pseudo-elements like ::" + t.name + " are not supported";
    auto refused = RefusedPseudos().find(t.name);
    if (refused != RefusedPseudos().end()) return ":" + t.name + " is not supported: " + refused->second;
    if (!IsOneOf(kSupportedPseudos, t.name)) return ":" + t.name + " is not supported";
    if (t.name == "has" && t.has_arg) {
      size_t i = 0;
      while (i < t.arg.size() && IsCssSpace(t.arg[i])) i++;
      if (i < t.arg.size() && (t.arg[i] == '>' || t.arg[i] == '+' || t.arg[i] == '~')) {
        return ":has() with a combinator argument is not supported; use a descendant selector";
      }
    }
  }
  for (const AttrToken& t : g.attrs) {
    size_t offset = t.start - g.start;
    if (!t.terminated) return fmt::format("unreadable attribute clause starting at offset {}", offset);
    if (t.unknown_op) {
      return fmt::format(
          "unknown attribute operator in the clause starting at offset {}; the supported operators are =, ~=, |=, ^=, "
          "$=, *= and !=",
          offset);
    }
    if (t.op == "#=") return "the [attr#=…] regular-expression operator is not supported";
    if (t.value.empty() && (t.op == "~=" || t.op == "^=" || t.op == "$=" || t.op == "*=" || t.op == "!=")) {
      return "[" + t.raw_name + t.op + "\"\"] means different things in the two engines";
    }
    if (!t.flag.empty() && t.flag != "i") {
      if (t.flag == "s") {
        return "the [attr=value s] case-sensitivity flag is not supported: the core's engine accepts only the i flag; "
               "omit it, since matching is case-sensitive by default";
      }
      return "unknown attribute flag " + Quote(t.flag);
    }
    if (IsFolded(t) && HasNonAscii(t.value)) {
      return "case-insensitive matching on the non-ASCII value " + Quote(t.value) +
             " is not supported; the two engines fold case differently";
    }
  }
  return {};
}

std::vector<html::Node*> FilterFirst(std::vector<html::Node*> in) {
  if (in.size() > 1) in.resize(1);
  return in;
}

std::vector<html::Node*> FilterLast(std::vector<html::Node*> in) {
  if (in.empty()) return in;
  return {in.back()};
}

NodeFilter FilterFor(const PseudoToken& t) {
  if (t.name == "first") return FilterFirst;
  if (t.name == "last") return FilterLast;
  if (t.name == "eq" || t.name == "nth") {
    long long pos = 0;
    bool ok = ParseIntPrefix(t.arg, &pos);
    return [ok, pos](std::vector<html::Node*> in) -> std::vector<html::Node*> {
      if (!ok) return {};
      long long n = static_cast<long long>(in.size());
      long long at = pos < 0 ? n + pos : pos;
      if (at < 0 || at >= n) return {};
      return {in[static_cast<size_t>(at)]};
    };
  }
  if (t.name == "contains") {
    std::string needle = UnquoteArg(t.arg);
    return [needle](std::vector<html::Node*> in) { return KeepContaining(std::move(in), needle); };
  }
  return [](std::vector<html::Node*> in) {  // checked
    std::vector<html::Node*> out;
    for (html::Node* n : in) {
      if (IsChecked(n)) out.push_back(n);
    }
    return out;
  };
}

// Takes the filters off the end of a group, refuses misplaced ones, and
// gives the text for the engine.
base::Result<std::string> PeelGroup(std::string_view s, const GroupScan& g, std::string_view selector,
                                    CompiledGroup* out) {
  size_t rem_end = g.end;
  while (rem_end > g.start && IsCssSpace(s[rem_end - 1])) rem_end--;
  std::vector<const PseudoToken*> taken;
  while (true) {
    const PseudoToken* hit = nullptr;
    for (const PseudoToken& t : g.pseudos) {
      if (t.depth == 0 && t.end == rem_end && IsOneOf(kFilterPseudos, t.name)) {
        hit = &t;
        break;
      }
    }
    if (hit == nullptr) break;
    taken.push_back(hit);
    rem_end = hit->start;
  }
  size_t positional = 0;
  for (const PseudoToken* t : taken) positional += IsOneOf(kPositionalPseudos, t->name) ? 1 : 0;
  if (positional > 1) {
    return base::Fail(
        UnsupportedSelector(selector, "only one positional pseudo (:first, :last, :eq, :nth) is allowed per comma group"));
  }
  for (const PseudoToken& t : g.pseudos) {
    if (std::find(taken.begin(), taken.end(), &t) != taken.end()) continue;
    if (IsOneOf(kFilterPseudos, t.name) && t.end <= rem_end) {
      return base::Fail(UnsupportedSelector(selector, ":" + t.name + " is only supported at the end of a selector"));
    }
  }
  std::string text;
  size_t copied = g.start;
  for (const AttrToken& t : g.attrs) {
    if (!t.terminated || t.op.empty() || !t.flag.empty() || !IsOneOf(kFoldedAttributes, t.name)) continue;
    if (t.close_at >= rem_end) continue;
    text.append(s.substr(copied, t.close_at - copied));
    text += " i";
    copied = t.close_at;
  }
  text.append(s.substr(copied, rem_end - copied));
  if (!taken.empty()) {
    bool trailing_ws = !text.empty() && IsCssSpace(text.back());
    while (!text.empty() && IsCssSpace(text.back())) text.pop_back();
    if (text.empty() || text.back() == '>' || text.back() == '+' || text.back() == '~' || trailing_ws) {
      text += " *";
    }
  }
  if (std::all_of(text.begin(), text.end(), IsCssSpace)) {
    return base::Fail(UnsupportedSelector(selector, "empty selector group"));
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) out->filters.push_back(FilterFor(**it));
  if (taken.size() == 1 && IsOneOf(kPositionalPseudos, taken[0]->name)) {
    out->positional_only = true;
    out->picks = true;
    if (taken[0]->name == "last") {
      out->pick = -1;
    } else if (taken[0]->name != "first") {
      out->picks = ParseIntPrefix(taken[0]->arg, &out->pick);
    }
  }
  return text;
}

}  // namespace

bool ParseIntPrefix(std::string_view arg, long long* out) {
  size_t i = 0;
  while (i < arg.size() && (IsCssSpace(arg[i]) || arg[i] == '\v')) i++;
  bool neg = false;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) {
    neg = arg[i] == '-';
    i++;
  }
  size_t digits = i;
  long long n = 0;
  while (i < arg.size() && arg[i] >= '0' && arg[i] <= '9') {
    if (n > (LLONG_MAX - 9) / 10) return false;
    n = n * 10 + (arg[i] - '0');
    i++;
  }
  if (i == digits) return false;
  *out = neg ? -n : n;
  return true;
}

std::string UnquoteArg(std::string_view arg) {
  size_t b = 0, e = arg.size();
  while (b < e && IsCssSpace(arg[b])) b++;
  while (e > b && IsCssSpace(arg[e - 1])) e--;
  std::string_view t = arg.substr(b, e - b);
  if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) {
    return UnescapeIdent(t.substr(1, t.size() - 2));
  }
  return UnescapeIdent(arg);
}

bool IsChecked(const html::Node* el) {
  if (el == nullptr || !el->is_element()) return false;
  if (el->IsHtml("input")) {
    const std::string* type = el->GetAttribute("type");
    if (type == nullptr) return false;
    std::string t = *type;
    for (char& c : t) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    return (t == "radio" || t == "checkbox") && el->HasAttribute("checked");
  }
  if (!el->IsHtml("option")) return false;
  if (el->HasAttribute("selected")) return true;
  const html::Node* parent = el->parent();
  if (parent == nullptr || !parent->IsHtml("select") || parent->HasAttribute("multiple")) return false;
  const html::Node* first = nullptr;
  for (const html::Node* c = parent->first_child(); c != nullptr; c = c->next_sibling()) {
    if (!c->IsHtml("option")) continue;
    if (first == nullptr) first = c;
    if (c->HasAttribute("selected")) return false;
  }
  return first == el;
}

base::Result<CompiledSelector> CompileSelector(std::string_view selector) {
  CompiledSelector cs;
  cs.source_ = std::string(selector);
  if (std::all_of(selector.begin(), selector.end(), IsCssSpace)) return cs;
  if (ContainsComment(selector)) {
    return base::Fail(UnsupportedSelector(
        selector,
        "CSS comments are not supported: the core's engine reads a comment as whitespace while the page's selector "
        "parser does not accept it at all, so the two engines would read a different selector"));
  }
  std::string text = AnchorLeadingScope(selector, &cs.anchored_);
  std::vector<GroupScan> groups = ScanSelector(text);
  std::string unmodelled = UnmodelledReason(text, groups);
  if (!unmodelled.empty()) return base::Fail(UnsupportedSelector(selector, unmodelled));
  for (const GroupScan& g : groups) {
    std::string reason = ValidateGroup(g);
    if (!reason.empty()) return base::Fail(UnsupportedSelector(selector, reason));
    for (const AttrToken& t : g.attrs) {
      if (IsFolded(t)) cs.folded_attrs_.insert(t.name);
    }
    CompiledGroup cg;
    std::string engine_text = TRY(PeelGroup(text, g, selector, &cg));
    auto matcher = html::Selector::Parse(engine_text);
    if (!matcher) return base::Fail(SelectorError(selector, std::move(matcher).error()));
    cg.matcher = std::move(*matcher);
    if (!cg.filters.empty()) cs.plain_ = false;
    cs.groups_.push_back(std::move(cg));
  }
  if (!cs.folded_attrs_.empty()) cs.plain_ = false;
  if (cs.anchored_) {
    cs.scope_depth_ = 0;
    for (const CompiledGroup& g : cs.groups_) {
      cs.scope_depth_ = std::max(cs.scope_depth_, g.matcher.DepthBelowAttribute(kScopeContextAttr));
    }
  }
  return cs;
}

ScopeContextMark::ScopeContextMark(html::Node* el) : el_(el) {
  if (!el_->HasAttribute(kScopeContextAttr)) {
    el_->SetAttribute(kScopeContextAttr, "");
    added_ = true;
  }
}

ScopeContextMark::~ScopeContextMark() {
  if (added_) el_->RemoveAttribute(kScopeContextAttr);
}

bool CompiledSelector::LooksOnlyUp() const {
  if (!plain_) return false;
  for (const CompiledGroup& g : groups_) {
    if (!g.matcher.LooksOnlyUp()) return false;
  }
  return true;
}

bool CompiledSelector::Test(const html::Node* element, TestCaches* caches) const {
  if (caches != nullptr && caches->size() < groups_.size()) caches->resize(groups_.size());
  for (size_t i = 0; i < groups_.size(); ++i) {
    const CompiledGroup& g = groups_[i];
    if (caches != nullptr ? g.matcher.Matches(element, &(*caches)[i]) : g.matcher.Matches(element)) return true;
  }
  return false;
}

base::Result<std::vector<html::Node*>> CompiledSelector::Match(html::Node* context) const {
  return MatchWithin(context, SIZE_MAX, nullptr);
}

base::Result<std::vector<html::Node*>> CompiledSelector::Match(html::Node* context, size_t* looked) const {
  return MatchWithin(context, SIZE_MAX, looked);
}

base::Result<std::vector<html::Node*>> CompiledSelector::MatchNear(html::Node* context, size_t* looked) const {
  return MatchWithin(context, scope_depth_, looked);
}

namespace {

// The elements below context, at most depth levels down, that the matcher
// matches, in document order.
std::vector<html::Node*> QueryWithin(const html::Selector& matcher, html::Node* context, size_t depth,
                                     size_t* looked) {
  std::vector<html::Node*> out;
  html::MatchCache cache;
  html::WalkBelow(
      context,
      [&](html::Node* n) {
        if (looked != nullptr) ++*looked;
        if (n->is_element() && matcher.Matches(n, &cache)) out.push_back(n);
        return html::WalkStep::kEnter;
      },
      depth);
  return out;
}

}  // namespace

base::Result<std::vector<html::Node*>> CompiledSelector::MatchWithin(html::Node* context, size_t depth,
                                                                     size_t* looked) const {
  if (groups_.empty()) return std::vector<html::Node*>{};
  if (anchored_ && (context == nullptr || !context->is_element())) {
    return base::Fail(
        UnsupportedSelector(source_, ":scope needs an element as its context; at the top level of the rules, drop it"));
  }
  std::optional<ScopeContextMark> mark;
  if (anchored_) mark.emplace(context);
  std::vector<std::vector<html::Node*>> kept;
  kept.reserve(groups_.size());
  for (const CompiledGroup& g : groups_) {
    std::vector<html::Node*> list = QueryWithin(g.matcher, context, depth, looked);
    for (const NodeFilter& f : g.filters) list = f(std::move(list));
    if (!folded_attrs_.empty()) {
      for (const html::Node* el : list) {
        for (const html::Attribute& a : el->attributes()) {
          if (folded_attrs_.contains(a.key) && HasNonAscii(a.value)) {
            return base::Fail(UnsupportedSelector(
                source_, "the document's " + a.key + "=" + Quote(a.value) + " is non-ASCII and this selector compares " +
                             a.key + " case-insensitively; the two engines fold case differently, so the result would "
                                     "be unreliable"));
          }
        }
      }
    }
    kept.push_back(std::move(list));
  }
  if (kept.size() == 1) return std::move(kept[0]);
  std::unordered_set<const html::Node*> any;
  for (const auto& list : kept) any.insert(list.begin(), list.end());
  std::vector<html::Node*> out;
  html::WalkBelow(
      context,
      [&](html::Node* n) {
        if (any.contains(n)) out.push_back(n);
        return out.size() < any.size() ? html::WalkStep::kEnter : html::WalkStep::kStop;
      },
      depth);
  return out;
}

}  // namespace fernwick::dataapi
