// Fuzz target: the formula tokenizer and parser on arbitrary bytes. Checks
// that tokens tile forward inside the text, that every node span lies inside
// the text and inside its parent's, that refs come in text order, and that a
// failure is one of the two parse errors.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/data/sheets/formula.h"

using namespace fernwick::gridcodec;

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

void Walk(const Parsed& p, int i, size_t lo, size_t hi, int depth) {
  Check(i >= 0 && size_t(i) < p.nodes.size() && depth < 5000);
  const Node& n = p.nodes[size_t(i)];
  Check(lo <= n.start && n.start < n.end && n.end <= hi);
  for (int c : {n.left, n.right, n.arg}) {
    if (c >= 0) Walk(p, c, n.start, n.end, depth + 1);
  }
  for (int c : n.args) Walk(p, c, n.start, n.end, depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::u16string units = ToUnits(text);
  size_t last = 0;
  for (const Token& t : Tokenize(units)) {
    Check(t.start >= last && t.start < t.end && t.end <= units.size());
    last = t.end;
  }
  auto parsed = Parse(units);
  if (!parsed) {
    Check(IsUnreadable(parsed.error()) || IsNestingError(parsed.error()));
    return 0;
  }
  Walk(*parsed, parsed->root, 0, units.size(), 0);
  size_t prev = 0;
  for (int r : parsed->refs) {
    const Node& n = parsed->nodes[size_t(r)];
    Check((n.typ == "ref" || n.typ == "range") && n.start >= prev);
    prev = n.end;
  }
  (void)FormatRow(parsed->nodes[size_t(parsed->root)].number);
  return 0;
}
