#include "core/data/sheets/scan.h"

#include <cstring>

#include <fmt/format.h>

#include "core/data/sheets/rules.h"
#include "lib/base/quote.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kMissPrefix = "grid codec: ";

// A character reference of the form and the byte it stands for.
struct Entity {
  std::string_view ref;
  char ch;
};
constexpr Entity kAttrEntities[] = {{"&amp;", '&'}, {"&quot;", '"'}};
constexpr Entity kTextEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
// Bytes that never stand raw in a value or a cell text.
constexpr std::string_view kAttrForbidden{"\r\0", 2};
constexpr std::string_view kTextForbidden{">\r\0", 3};

constexpr size_t kMaxCountDigits = 7;

class Scanner {
 public:
  Scanner(std::string_view text, const ScanHooks* hooks) : s_(text), hooks_(hooks ? hooks : &kNoHooks) {}

  base::Result<size_t> Run(size_t at) {
    pos_ = at;
    if (!Grid()) {
      if (hook_err_) return std::unexpected(std::move(*hook_err_));
      return std::unexpected(miss_.ToError());
    }
    return pos_;
  }

 private:
  static const ScanHooks kNoHooks;

  bool Fail(std::string why, size_t at) {
    miss_.Why = std::move(why);
    miss_.At = at;
    return false;
  }
  bool Hook(base::Status st) {
    if (st) return true;
    hook_err_ = std::move(st).error();
    return false;
  }

  bool At(std::string_view lit) const { return s_.size() >= pos_ && s_.substr(pos_).starts_with(lit); }
  bool Expect(std::string_view lit) {
    if (pos_ > s_.size() || !s_.substr(pos_).starts_with(lit))
      return Fail("expected " + base::Quote(lit), pos_);
    pos_ += lit.size();
    return true;
  }
  // A bare attribute: " word" followed by a space or ">".
  bool Flag(std::string_view spaced_word) {
    if (!At(spaced_word)) return false;
    size_t after = pos_ + spaced_word.size();
    if (after >= s_.size() || (s_[after] != ' ' && s_[after] != '>')) return false;
    pos_ = after;
    return true;
  }
  // An optional valued attribute: ` name="` at the offset is consumed.
  bool Has(std::string_view opening) {
    if (!At(opening)) return false;
    pos_ += opening.size();
    return true;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t')) pos_++;
  }

  template <size_t N>
  bool Decode(std::string_view raw, size_t start, const Entity (&refs)[N], std::string_view forbidden,
              std::string* out) {
    out->clear();
    size_t i = 0;
    while (i < raw.size()) {
      size_t j = i;
      while (j < raw.size() && raw[j] != '&' && forbidden.find(raw[j]) == std::string_view::npos) j++;
      out->append(raw.data() + i, j - i);
      if (j == raw.size()) break;
      if (raw[j] != '&') return Fail(fmt::format("character {} outside the grammar", base::Quote(raw.substr(j, 1))), start);
      bool found = false;
      for (const Entity& e : refs) {
        if (raw.substr(j).starts_with(e.ref)) {
          out->push_back(e.ch);
          i = j + e.ref.size();
          found = true;
          break;
        }
      }
      if (!found) return Fail(fmt::format("character {} outside the grammar", base::Quote("&")), start);
    }
    if (!base::ValidUTF8(*out)) return Fail("text that is not valid UTF-8", start);
    return true;
  }

  // The value after an opening quote, up to the closing one, decoded.
  bool Aval(std::string* out) {
    size_t start = pos_;
    size_t end = s_.find('"', start);
    if (end == std::string_view::npos) return Fail("open attribute value", start);
    pos_ = end + 1;
    return Decode(s_.substr(start, end - start), start, kAttrEntities, kAttrForbidden, out);
  }
  bool OptAval(std::string_view opening, std::optional<std::string>* out) {
    if (!Has(opening)) return true;
    out->emplace();
    return Aval(&**out);
  }
  bool Count(int64_t min, int64_t* out) {
    size_t start = pos_;
    size_t n = 0;
    while (n <= kMaxCountDigits && start + n < s_.size() && s_[start + n] >= '0' && s_[start + n] <= '9') n++;
    if (n == 0 || n > kMaxCountDigits) return Fail("bad count", start);
    if (n >= 2 && s_[start] == '0') return Fail("count with a leading zero", start);
    int64_t v = 0;
    for (size_t i = 0; i < n; i++) v = v * 10 + (s_[start + i] - '0');
    if (v < min) return Fail(fmt::format("count below {}", min), start);
    pos_ = start + n;
    *out = v;
    return true;
  }
  // An optional count attribute with its closing quote.
  bool OptCount(std::string_view opening, int64_t min, int64_t* out) {
    if (!Has(opening)) return true;
    return Count(min, out) && Expect("\"");
  }

  bool ReadCol(Col* c) {
    if (!Expect("<col data-id=\"") || !Aval(&c->ID) || !Expect(" data-pos=\"") || !Aval(&c->Pos)) return false;
    if (!OptAval(" fmt=\"", &c->Fmt)) return false;
    c->Hidden = Flag(" hidden");
    if (Has(" style=\"width:")) {
      int64_t w = 0;
      if (!Count(0, &w) || !Expect("px\"")) return false;
      c->Width = w;
    }
    return Expect(">");
  }

  bool ReadCell(std::optional<Cell>* out) {
    if (!Expect("<td")) return false;
    size_t attrs_at = pos_;
    Cell c;
    c.N = Flag(" n");
    c.T = Flag(" t");
    if (!OptAval(" f=\"", &c.F) || !OptAval(" v=\"", &c.V) || !OptAval(" fmt=\"", &c.Fmt)) return false;
    if (!OptCount(" colspan=\"", 2, &c.Colspan) || !OptCount(" rowspan=\"", 2, &c.Rowspan)) return false;
    c.Hidden = Flag(" hidden");
    if (!OptAval(" style=\"", &c.Style)) return false;
    bool bare = pos_ == attrs_at;
    if (!Expect(">")) return false;
    size_t start = pos_;
    size_t end = s_.find('<', start);
    if (end == std::string_view::npos) return Fail("open cell", start);
    if (!Decode(s_.substr(start, end - start), start, kTextEntities, kTextForbidden, &c.Text)) return false;
    pos_ = end;
    if (!Expect("</td>")) return false;
    if (c.Hidden && !c.Text.empty()) return Fail("a hidden cell with text", start);
    if (bare && c.Text.empty()) {
      out->reset();
    } else {
      *out = std::move(c);
    }
    return true;
  }

  bool ReadRow(bool head, Row* r) {
    if (!Expect("<tr data-id=\"") || !Aval(&r->ID) || !Expect(" data-pos=\"") || !Aval(&r->Pos)) return false;
    r->Frozen = head;
    r->Hidden = Flag(" hidden");
    if (!OptAval(" style=\"", &r->Style) || !Expect(">")) return false;
    r->Cells.reserve(cells_hint_);  // rows of a grid mostly have one width
    while (!At("</tr>")) {
      std::optional<Cell> c;
      if (!ReadCell(&c)) return false;
      r->Cells.push_back(std::move(c));
    }
    if (!r->Cells.empty() && !r->Cells.back()) return Fail("a row that ends with an empty cell", pos_);
    cells_hint_ = r->Cells.size();
    pos_ += 5;
    return true;
  }

  bool ReadGroup(bool head) {
    size_t start = pos_;
    std::string_view end_tag = head ? "</thead>" : "</tbody>";
    if (!Expect(head ? "<thead>" : "<tbody>")) return false;
    for (;;) {
      SkipSpace();
      if (At(end_tag)) break;
      size_t row_start = pos_;
      Row r;
      if (!ReadRow(head, &r)) return false;
      if (hooks_->OnRow && !Hook(hooks_->OnRow(row_start, pos_, row_index_, std::move(r)))) return false;
      row_index_++;
    }
    pos_ += end_tag.size();
    if (hooks_->OnGroup && !Hook(hooks_->OnGroup(start, pos_, head))) return false;
    return true;
  }

  bool ReadRule(Rule* r) {
    size_t start = pos_;
    if (!Expect("<rule data-id=\"")) return false;
    if (!RuleBody(r)) {
      if (!hook_err_ && !miss_.Why.starts_with("expected ")) miss_.At = start;
      return false;
    }
    std::string problem = RuleProblem(r);
    if (!problem.empty()) return Fail(std::move(problem), start);
    return Expect("></rule>");
  }
  bool RuleBody(Rule* r) {
    if (!Aval(&r->ID) || !Expect(" data-pos=\"") || !Aval(&r->Pos) || !Expect(" kind=\"") || !Aval(&r->Kind) ||
        !Expect(" range=\"") || !Aval(&r->Range))
      return false;
    std::optional<std::string> items;
    if (!OptAval(" items=\"", &items) || !OptAval(" source=\"", &r->Source)) return false;
    r->Open = Flag(" open");
    if (!OptAval(" test=\"", &r->Test) || !OptAval(" a=\"", &r->A) || !OptAval(" b=\"", &r->B) ||
        !OptAval(" f=\"", &r->F) || !OptAval(" style=\"", &r->Style) || !OptAval(" low=\"", &r->Low) ||
        !OptAval(" mid=\"", &r->Mid) || !OptAval(" high=\"", &r->High) || !OptAval(" type=\"", &r->Type) ||
        !OptAval(" title=\"", &r->Title))
      return false;
    r->Stacked = Flag(" stacked");
    if (!OptAval(" series=\"", &r->Series)) return false;
    if (items) {
      auto list = ItemList(*items);
      if (!list) return Fail("rule items that are not JSON", 0);
      if (ItemsJSON(*list) != *items) return Fail("rule items that are not a list written as the writer writes it", 0);
      r->Items = std::move(*list);
    }
    return true;
  }
  static std::optional<std::vector<std::string>> ItemList(std::string_view text) {
    auto v = json::Read(text);
    if (!v || !v->IsArray()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->array().size());
    for (const json::Value& it : v->array()) {
      if (!it.IsString()) return std::nullopt;
      out.push_back(it.string());
    }
    return out;
  }

  bool Grid() {
    if (!Expect("<table grid")) return false;
    Table t;
    if (!OptCount(" freeze-cols=\"", 1, &t.FreezeCols)) return false;
    t.Stale = Flag(" stale");
    if (!Expect(">")) return false;
    if (hooks_->OnTable && !Hook(hooks_->OnTable(t))) return false;
    SkipSpace();
    if (At("<colgroup>")) {
      pos_ += 10;
      for (;;) {
        SkipSpace();
        if (At("</colgroup>")) break;
        Col c;
        if (!ReadCol(&c)) return false;
        if (hooks_->OnCol && !Hook(hooks_->OnCol(c))) return false;
      }
      pos_ += 11;
      SkipSpace();
    }
    if (At("<thead>")) {
      if (!ReadGroup(true)) return false;
      SkipSpace();
    }
    while (At("<tbody>")) {
      if (!ReadGroup(false)) return false;
      SkipSpace();
    }
    if (At("<template rules>")) {
      size_t start = pos_;
      pos_ += 16;
      size_t rules = 0;
      for (;;) {
        SkipSpace();
        if (rules == 0 && At("</template>")) return Fail("an empty rules block", start);
        if (rules > 0 && At("</template>")) break;
        size_t rule_start = pos_;
        Rule r;
        if (!ReadRule(&r)) return false;
        rules++;
        if (hooks_->OnRule && !Hook(hooks_->OnRule(rule_start, pos_, std::move(r)))) return false;
      }
      pos_ += 11;
      if (hooks_->OnRules && !Hook(hooks_->OnRules(start, pos_))) return false;
      SkipSpace();
    }
    return Expect("</table>");
  }

  std::string_view s_;
  const ScanHooks* hooks_;
  size_t pos_ = 0;
  size_t cells_hint_ = 0;  // cells of the last row read
  size_t row_index_ = 0;
  Miss miss_;
  std::optional<base::Error> hook_err_;
};

const ScanHooks Scanner::kNoHooks{};

}  // namespace

std::string Miss::Error() const { return fmt::format("{}{} at {}", kMissPrefix, Why, At); }

base::Error Miss::ToError() const { return base::Error(Error(), kMissCode); }

std::optional<Miss> AsMiss(const base::Error& err) {
  if (err.code() != kMissCode) return std::nullopt;
  std::string_view m = err.message();
  if (!m.starts_with(kMissPrefix)) return std::nullopt;
  m.remove_prefix(kMissPrefix.size());
  size_t sep = m.rfind(" at ");
  if (sep == std::string_view::npos) return std::nullopt;
  Miss miss;
  miss.Why = std::string(m.substr(0, sep));
  for (char c : m.substr(sep + 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    miss.At = miss.At * 10 + static_cast<size_t>(c - '0');
  }
  return miss;
}

base::Result<size_t> ScanGrid(std::string_view text, size_t at, const ScanHooks* hooks) {
  return Scanner(text, hooks).Run(at);
}

GridFrameSize CountGridFrame(std::string_view grid) {
  static constexpr std::string_view kRow = "<tr data-id=\"";
  static constexpr std::string_view kCol = "<col data-id=\"";
  GridFrameSize out;
  size_t i = grid.find('<');
  while (i != std::string_view::npos) {
    std::string_view tag = grid.substr(i);
    if (tag.starts_with(kRow)) {
      ++out.rows;
    } else if (tag.starts_with(kCol)) {
      ++out.cols;
    }
    // Step to the end of this tag; a double-quoted value may hold "<" and ">".
    size_t j = i + 1;
    while (j < grid.size() && grid[j] != '>') {
      if (grid[j] == '"') {
        size_t close = grid.find('"', j + 1);
        if (close == std::string_view::npos) return out;
        j = close;
      }
      ++j;
    }
    if (j >= grid.size()) break;
    i = grid.find('<', j + 1);
  }
  return out;
}

}  // namespace fernwick::gridcodec
