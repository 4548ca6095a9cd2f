#include "core/data/sheets/rules.h"

#include <fmt/format.h>

#include "core/data/sheets/a1.h"
#include "lib/base/quote.h"
#include "lib/base/utf8.h"

namespace fernwick::gridcodec {
namespace {

constexpr size_t kMaxItems = 500;
constexpr size_t kMaxItemChars = 255;
constexpr size_t kMaxTitleChars = 255;

struct TestOperands {
  std::string_view test;
  std::vector<std::string_view> operands;
};
const std::vector<TestOperands>& RuleTests() {
  static const std::vector<TestOperands> tests = {
      {"gt", {"a"}},      {"ge", {"a"}},       {"lt", {"a"}},         {"le", {"a"}},
      {"eq", {"a"}},      {"ne", {"a"}},       {"contains", {"a"}},   {"starts", {"a"}},
      {"ends", {"a"}},    {"between", {"a", "b"}}, {"outside", {"a", "b"}}, {"empty", {}},
      {"filled", {}},     {"duplicate", {}},   {"unique", {}},        {"formula", {"f"}}};
  return tests;
}

// A carriage return, a NUL or bytes that are not UTF-8.
bool Unsafe(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\0') != std::string_view::npos ||
         !base::ValidUTF8(s);
}

// The field of the rule by its attribute name: present, and its text when it
// has one (flags and item lists have none).
struct FieldState {
  bool present = false;
  const std::optional<std::string>* text = nullptr;
};
FieldState Field(const Rule& r, std::string_view name) {
  auto t = [](const std::optional<std::string>& o) { return FieldState{o.has_value(), &o}; };
  if (name == "items") return {r.Items.has_value(), nullptr};
  if (name == "source") return t(r.Source);
  if (name == "open") return {r.Open, nullptr};
  if (name == "test") return t(r.Test);
  if (name == "a") return t(r.A);
  if (name == "b") return t(r.B);
  if (name == "f") return t(r.F);
  if (name == "style") return t(r.Style);
  if (name == "low") return t(r.Low);
  if (name == "mid") return t(r.Mid);
  if (name == "high") return t(r.High);
  if (name == "type") return t(r.Type);
  if (name == "title") return t(r.Title);
  if (name == "stacked") return {r.Stacked, nullptr};
  if (name == "series") return t(r.Series);
  return {};
}

// "a <kind> rule has no <field>" for the first required text missing or empty.
std::string Required(const Rule& r, const std::vector<std::string_view>& names) {
  for (std::string_view n : names) {
    FieldState f = Field(r, n);
    if (!f.present || (f.text && (*f.text)->empty())) return fmt::format("a {} rule has no {}", r.Kind, n);
  }
  return "";
}

std::string ItemsProblem(const std::vector<std::string>& items) {
  if (items.empty() || items.size() > kMaxItems) return fmt::format("a list rule has 1 to {} items", kMaxItems);
  for (const std::string& it : items) {
    if (it.empty() || base::UTF16Length(it) > kMaxItemChars)
      return fmt::format("a list item is 1 to {} characters", kMaxItemChars);
    if (Unsafe(it)) return "a list item holds a carriage return, a NUL or half a character";
  }
  return "";
}

bool IsColor(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The kind's problems, and the optional fields it allows.
std::string KindProblem(const Rule& r, std::vector<std::string_view>* allowed) {
  if (r.Kind == "list") {
    *allowed = {"items", "source", "open"};
    if (r.Items.has_value() == r.Source.has_value()) return "a list rule has items or a source, not both";
    if (r.Items) return ItemsProblem(*r.Items);
    if (r.Source->empty()) return "a list rule has no source";
    return "";
  }
  if (r.Kind == "when") {
    *allowed = {"test", "style"};
    if (!r.Test) return "unknown rule test null";
    const TestOperands* t = nullptr;
    for (const TestOperands& x : RuleTests())
      if (x.test == *r.Test) t = &x;
    if (!t) return fmt::format("unknown rule test {}", base::Quote(*r.Test));
    allowed->insert(allowed->end(), t->operands.begin(), t->operands.end());
    std::vector<std::string_view> need = {"style"};
    need.insert(need.end(), t->operands.begin(), t->operands.end());
    return Required(r, need);
  }
  if (r.Kind == "chart") {
    *allowed = {"source", "type", "title", "stacked", "series"};
    if (!ValidChartBox(r.Range))
      return "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $";
    if (!r.Source || r.Source->empty()) return "a chart rule has no source";
    if (!r.Type) return "unknown chart type null";
    static constexpr std::string_view kTypes[] = {"bar", "pie", "area", "line", "column", "scatter"};
    bool known = false;
    for (std::string_view k : kTypes) known = known || *r.Type == k;
    if (!known) return fmt::format("unknown chart type {}", base::Quote(*r.Type));
    if (r.Title && (r.Title->empty() || base::UTF16Length(*r.Title) > kMaxTitleChars || Unsafe(*r.Title)))
      return fmt::format("a chart title is 1 to {} characters with no carriage return, NUL or half a character",
                         kMaxTitleChars);
    if (r.Stacked && *r.Type != "column" && *r.Type != "bar" && *r.Type != "area")
      return "stacked is true or absent, and only on a column, bar or area chart";
    if (r.Series && *r.Series != "rows") return "series is rows or absent";
    return "";
  }
  if (r.Kind == "scale") {
    *allowed = {"low", "high", "mid"};
    std::string p = Required(r, {"low", "high"});
    if (!p.empty()) return p;
    for (std::string_view n : {"low", "mid", "high"}) {
      FieldState f = Field(r, n);
      if (f.present && !IsColor(**f.text)) return fmt::format("{} is a color written #rrggbb", n);
    }
    return "";
  }
  allowed->clear();  // check
  return "";
}

}  // namespace

std::string RuleProblem(const Rule* rule) {
  if (rule == nullptr) return "a rule is a record";
  const Rule& r = *rule;
  if (r.Kind != "list" && r.Kind != "when" && r.Kind != "chart" && r.Kind != "check" && r.Kind != "scale")
    return fmt::format("unknown rule kind {}", base::Quote(r.Kind));
  if (r.ID.empty()) return "a rule has no id";
  if (r.Pos.empty()) return "a rule has no pos";
  if (r.Range.empty()) return "a rule has no range";
  std::vector<std::string_view> allowed;
  std::string p = KindProblem(r, &allowed);
  if (!p.empty()) return p;
  for (std::string_view name : kRuleFields) {
    if (!Field(r, name).present) continue;
    bool ok = false;
    for (std::string_view a : allowed) ok = ok || a == name;
    if (!ok) return fmt::format("{} is not a field of a {} rule", name, r.Kind);
  }
  return "";
}

bool ValidChartBox(std::string_view range) {
  size_t colon = range.find(':');
  std::string_view first = range.substr(0, colon);
  std::string_view second = colon == std::string_view::npos ? first : range.substr(colon + 1);
  int64_t c0, r0, c1, r1;
  if (!ParseA1(first, &c0, &r0) || !ParseA1(second, &c1, &r1)) return false;
  return c1 <= kMaxColumn && c1 >= c0 && r1 >= r0;
}

std::string ItemsJSON(const std::vector<std::string>& items) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i) out += ',';
    out += '"';
    const std::string& s = items[i];
    for (size_t j = 0; j < s.size(); j++) {
      unsigned char c = s[j];
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      if (c < 0x20) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else if (c == 0xE2 && j + 2 < s.size() && static_cast<unsigned char>(s[j + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[j + 2]) == 0xA8 || static_cast<unsigned char>(s[j + 2]) == 0xA9)) {
        out += static_cast<unsigned char>(s[j + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        j += 2;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace fernwick::gridcodec
