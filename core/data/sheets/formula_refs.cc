#include "core/data/sheets/formula_refs.h"

#include <clocale>
#include <cmath>
#include <cwctype>

#include "lib/base/utf8.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kRefError = "#REF!";

bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }

// The C.UTF-8 character type tables, for the Unicode lower-case mapping;
// null where the system lacks them (then only A-Z are mapped).
locale_t LowerLocale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

// The text with each character lower-cased (simple mapping).
std::string LowerName(std::string_view s) {
  locale_t loc = LowerLocale();
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto r = base::DecodeRune(s);
    std::string_view raw = s.substr(0, r.size);
    s.remove_prefix(r.size);
    char32_t c = r.rune;
    if (c >= 'A' && c <= 'Z') {
      out += char(c - 'A' + 'a');
    } else if (c < 0x80 || !loc || (r.size == 1 && c == base::kRuneError)) {
      out += raw;
    } else {
      base::AppendRune(out, char32_t(towlower_l(wint_t(c), loc)));
    }
  }
  return out;
}

using IdIndex = std::unordered_map<std::string, size_t>;

const size_t* Find(const IdIndex& t, const std::string& id) {
  auto it = t.find(id);
  return it == t.end() ? nullptr : &it->second;
}

IdAt RowEnd(const FrameTab* tab, const RefPart& p) {
  IdAt e;
  if (p.rowNull) {
    e.open = true;
    return e;
  }
  double k = p.row - 1;
  if (tab && k == std::floor(k) && k >= 0 && k < double(tab->rows.size())) {
    e.set = true;
    e.id = tab->rows[size_t(k)];
  }
  return e;
}

IdAt ColEnd(const FrameTab* tab, const RefPart& p) {
  IdAt e;
  if (p.colNull) {
    e.open = true;
    return e;
  }
  int64_t k = ColIndex(p.col);
  if (tab && k >= 0 && size_t(k) < tab->cols.size()) {
    e.set = true;
    e.id = tab->cols[size_t(k)];
  }
  return e;
}

// The new lower and higher position of a range's two ends on one axis.
std::optional<std::pair<double, double>> AxisSpan(const std::string& id0, const std::string& id1,
                                                  const IdIndex* before_at, const std::vector<std::string>* before_order,
                                                  const IdIndex& after_at) {
  const size_t* a0 = Find(after_at, id0);
  const size_t* a1 = Find(after_at, id1);
  if (a0 && a1) return std::pair<double, double>(double(std::min(*a0, *a1)), double(std::max(*a0, *a1)));
  if (!before_at) return std::nullopt;
  const size_t* b0 = Find(*before_at, id0);
  const size_t* b1 = Find(*before_at, id1);
  if (!b0 || !b1) return std::nullopt;
  size_t lo = std::min(*b0, *b1), hi = std::max(*b0, *b1);
  const size_t* lo_after = *b0 <= *b1 ? a0 : a1;
  const size_t* hi_after = *b0 <= *b1 ? a1 : a0;
  std::optional<size_t> new_lo, new_hi;
  if (lo_after) new_lo = *lo_after;
  for (size_t i = lo; !new_lo && i <= hi; i++) {
    if (const size_t* p = Find(after_at, (*before_order)[i])) new_lo = *p;
  }
  if (hi_after) new_hi = *hi_after;
  for (size_t i = hi + 1; !new_hi && i-- > lo;) {
    if (const size_t* p = Find(after_at, (*before_order)[i])) new_hi = *p;
  }
  if (!new_lo || !new_hi) return std::nullopt;
  return std::pair<double, double>(double(std::min(*new_lo, *new_hi)), double(std::max(*new_lo, *new_hi)));
}

// One end's resolved position on one axis: open, or a position.
struct Pos {
  bool open = false;
  double at = 0;
};

struct Axis {
  const IdIndex* after_at;
  const IdIndex* before_at;  // nullptr without a before sheet
  const std::vector<std::string>* before_order;
  size_t after_count;
};

// Resolves the two ends of one axis for the floating path; false on failure.
bool Float(const IdAt& e0, const IdAt& e1, double w0, double w1, bool cell, const Axis& ax, Pos* p0, Pos* p1) {
  if (e0.open && e1.open) {
    p0->open = p1->open = true;
    return true;
  }
  if (e0.set && e1.set) {
    if (cell) {
      const size_t* a = Find(*ax.after_at, e0.id);
      if (!a) return false;
      p0->at = p1->at = double(*a);
      return true;
    }
    auto span = AxisSpan(e0.id, e1.id, ax.before_at, ax.before_order, *ax.after_at);
    if (!span) return false;
    p0->at = span->first;
    p1->at = span->second;
    return true;
  }
  auto one = [&](const IdAt& e, double written, Pos* out) {
    if (e.open) {
      out->open = true;
      return true;
    }
    if (!e.set) {
      out->at = written;
      return true;
    }
    if (const size_t* a = Find(*ax.after_at, e.id)) {
      out->at = double(*a);
      return true;
    }
    if (cell) return false;
    if (ax.before_at) {
      if (const size_t* b = Find(*ax.before_at, e.id)) {
        for (size_t i = *b + 1; i < ax.before_order->size(); i++) {
          if (const size_t* a = Find(*ax.after_at, (*ax.before_order)[i])) {
            out->at = double(*a);
            return true;
          }
        }
        out->at = double(ax.after_count);
        return true;
      }
    }
    return false;
  };
  return one(e0, w0, p0) && one(e1, w1, p1);
}

std::string EndText(const Pos& col, const Pos& row, const RefPart& marks) {
  std::string s;
  if (!col.open) s += (marks.absCol ? "$" : "") + ColName(int64_t(col.at));
  if (!row.open) s += (marks.absRow ? "$" : "") + FormatRow(row.at + 1);
  return s;
}

// The text of one reference, or none to leave it as written.
std::optional<std::string> RefText(const Node& n, const BoundRef& r, std::string_view sheet, const Frame& before,
                                   const Frame& after) {
  if (r.unbound) return std::nullopt;
  const FrameTab* tab = after.ByID(r.s);
  if (!tab) return std::string(kRefError);
  const FrameTab* old = before.ByID(r.s);
  std::string prefix;
  if (r.s != sheet || n.sheet) prefix = QuoteName(tab->name) + "!";
  Axis rows{&tab->rowAt, old ? &old->rowAt : nullptr, old ? &old->rows : nullptr, tab->rows.size()};
  Axis cols{&tab->colAt, old ? &old->colAt : nullptr, old ? &old->cols : nullptr, tab->cols.size()};
  Pos r0, r1, c0, c1;
  if (r.r0.set && r.c0.set && r.r1.set && r.c1.set) {
    if (!Float(r.r0, r.r1, 0, 0, r.cell, rows, &r0, &r1) || !Float(r.c0, r.c1, 0, 0, r.cell, cols, &c0, &c1)) {
      return std::string(kRefError);
    }
  } else {
    double wr0 = n.from.rowNull ? 0 : n.from.row - 1, wr1 = n.to.rowNull ? 0 : n.to.row - 1;
    double wc0 = n.from.colNull ? 0 : double(ColIndex(n.from.col));
    double wc1 = n.to.colNull ? 0 : double(ColIndex(n.to.col));
    if (!Float(r.r0, r.r1, wr0, wr1, r.cell, rows, &r0, &r1) || !Float(r.c0, r.c1, wc0, wc1, r.cell, cols, &c0, &c1)) {
      return std::string(kRefError);
    }
  }
  std::string out = prefix + EndText(c0, r0, n.from);
  if (!r.cell) out += ":" + EndText(c1, r1, n.to);
  return out;
}

bool WordFull(std::string_view s) {
  if (s.empty() || !(IsAsciiLetter(char16_t(s[0])) || s[0] == '_')) return false;
  for (char c : s.substr(1)) {
    if (!(IsAsciiLetter(char16_t(c)) || IsAsciiDigit(char16_t(c)) || c == '_' || c == '.')) return false;
  }
  return true;
}

bool CellShape(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && i < 3 && IsAsciiLetter(char16_t(s[i]))) i++;
  if (i == 0 || i == s.size()) return false;
  for (size_t k = i; k < s.size(); k++) {
    if (!IsAsciiDigit(char16_t(s[k]))) return false;
  }
  return true;
}

}  // namespace

const FrameTab* Frame::ByID(std::string_view id) const {
  auto it = at.find(std::string(id));
  return it == at.end() ? nullptr : &order[it->second];
}

const FrameTab* Frame::ByName(std::string_view name) const {
  std::string want = LowerName(name);
  for (const FrameTab& t : order) {
    if (LowerName(t.name) == want) return &t;
  }
  return nullptr;
}

Frame NewFrame(const std::vector<FrameSheet>& sheets) {
  Frame f;
  for (const FrameSheet& s : sheets) {
    FrameTab t{s.ID, s.Name, s.Rows, s.Cols, {}, {}};
    for (size_t i = 0; i < t.rows.size(); i++) t.rowAt[t.rows[i]] = i;
    for (size_t i = 0; i < t.cols.size(); i++) t.colAt[t.cols[i]] = i;
    auto it = f.at.find(s.ID);
    if (it != f.at.end()) {
      f.order[it->second] = std::move(t);
    } else {
      f.at[s.ID] = f.order.size();
      f.order.push_back(std::move(t));
    }
  }
  return f;
}

int64_t ColIndex(std::string_view letters) {
  if (letters.size() > 12) return -1;
  int64_t n = 0;
  for (char c : letters) {
    char u = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    n = n * 26 + (u - 'A' + 1);
  }
  return n - 1;
}

std::string ColName(int64_t n) {
  std::string out;
  for (int64_t v = n + 1; v > 0; v = (v - 1) / 26) out.insert(out.begin(), char('A' + (v - 1) % 26));
  return out;
}

std::string QuoteName(std::string_view name) {
  if (WordFull(name) && !CellShape(name)) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

base::Result<std::optional<Bound>> Bind(std::string_view f, std::string_view sheet, const Frame& frame) {
  Bound b;
  b.f = std::string(f);
  std::u16string all = ToUnits(f);
  b.units = all.empty() ? all : all.substr(1);
  auto parsed = Parse(b.units);
  if (!parsed) {
    if (IsNestingError(parsed.error())) return std::unexpected(parsed.error());
    return std::optional<Bound>();
  }
  b.parsed = std::move(*parsed);
  const FrameTab* current = frame.ByID(sheet);
  for (int i : b.parsed.refs) {
    const Node& n = b.parsed.nodes[size_t(i)];
    const FrameTab* tab = n.sheet ? frame.ByName(*n.sheet) : current;
    BoundRef r;
    if (!tab) {
      r.unbound = true;
      r.name = n.sheet.value_or("");
    } else {
      r.s = tab->id;
      r.cell = n.typ == "ref";
      r.r0 = RowEnd(tab, n.from);
      r.c0 = ColEnd(tab, n.from);
      r.r1 = RowEnd(tab, n.to);
      r.c1 = ColEnd(tab, n.to);
    }
    b.refs.push_back(std::move(r));
  }
  return std::optional<Bound>(std::move(b));
}

std::string Print(const Bound& b, std::string_view sheet, const Frame& before, const Frame& after) {
  std::string out = "=";
  size_t copied = 0;
  for (size_t k = 0; k < b.refs.size(); k++) {
    const Node& n = b.parsed.nodes[size_t(b.parsed.refs[k])];
    auto text = RefText(n, b.refs[k], sheet, before, after);
    if (!text) continue;
    out += JsSlice(b.units, ptrdiff_t(copied), ptrdiff_t(n.start));
    out += *text;
    copied = n.end;
  }
  out += JsSlice(b.units, ptrdiff_t(copied), ptrdiff_t(b.units.size()));
  return out;
}

base::Result<std::string> Standard(std::string_view f, std::string_view sheet, const Frame& frame) {
  if (f.empty() || f[0] != '=') return std::string(f);
  auto bound = Bind(f, sheet, frame);
  if (!bound) return std::unexpected(bound.error());
  if (!*bound) return std::string(f);
  std::string printed = Print(**bound, sheet, frame, frame);
  std::u16string units = ToUnits(printed).substr(1);
  std::string out = "=";
  size_t copied = 0;
  for (const Token& t : Tokenize(units)) {
    if (t.typ != "name" && t.typ != "bool") continue;
    out += JsSlice(units, ptrdiff_t(copied), ptrdiff_t(t.start));
    out += t.typ == "name" ? t.value : (t.boolean ? "TRUE" : "FALSE");
    copied = t.end;
  }
  out += JsSlice(units, ptrdiff_t(copied), ptrdiff_t(units.size()));
  return out;
}

}  // namespace fernwick::gridcodec
