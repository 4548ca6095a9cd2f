#include "core/data/sheets/formula.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace fernwick::gridcodec {
namespace {

std::string Ref(const RefPart& p) {
  std::string s;
  if (!p.colNull) s += (p.absCol ? "$" : "") + p.col;
  if (!p.rowNull) s += (p.absRow ? "$" : "") + FormatRow(p.row);
  return s;
}

// A bracketed rendering of the tree, so that grouping is visible.
std::string Show(const Parsed& p, int i) {
  const Node& n = p.nodes[size_t(i)];
  std::string sheet = n.sheet ? *n.sheet + "!" : "";
  if (n.typ == "num") return FormatRow(n.number);
  if (n.typ == "str") return "\"" + n.str + "\"";
  if (n.typ == "bool") return n.boolean ? "TRUE" : "FALSE";
  if (n.typ == "err") return n.code;
  if (n.typ == "ref") return sheet + Ref(n.from);
  if (n.typ == "range") return sheet + Ref(n.from) + ":" + Ref(n.to);
  if (n.typ == "unary") return "(" + n.op + Show(p, n.arg) + ")";
  if (n.typ == "postfix") return "(" + Show(p, n.arg) + "%)";
  if (n.typ == "binary") return "(" + Show(p, n.left) + n.op + Show(p, n.right) + ")";
  std::string s = n.name + "(";
  for (size_t k = 0; k < n.args.size(); k++) s += (k ? "," : "") + Show(p, n.args[k]);
  return s + ")";
}

std::string Tree(std::string_view text) {
  auto p = Parse(ToUnits(text));
  if (!p) return "error: " + p.error().message();
  return Show(*p, p->root);
}

TEST(FormulaParse, PrecedenceAndAssociativity) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"1-2-3", "((1-2)-3)"},
      {"2^3^2", "(2^(3^2))"},
      {"1<2<3", "((1<2)<3)"},
      {"-2^2", "((-2)^2)"},
      {"5%%", "((5%)%)"},
      {"-5%", "(-(5%))"},
      {"1+2%", "(1+(2%))"},
      {"1+2*3^4&\"x\"=A1", "(((1+(2*(3^4)))&\"x\")=A1)"},
      {"(1+2)*3", "((1+2)*3)"},
      {"1<=2<>3>=4", "(((1<=2)<>3)>=4)"},
      {"sum(a1, 2)", "SUM(A1,2)"},
      {"TRUE(1)", "TRUE(1)"},
      {"true", "TRUE"},
      {"now()", "NOW()"},
      {".5+5.+1e3", "((0.5+5)+1000)"},
      {"\"say \"\"hi\"\"\"", "\"say \"hi\"\""},
      {"#REF!+#ERROR!+#name?+#n/a+#div/0!", "((((#REF!+#ERROR!)+#NAME?)+#N/A)+#DIV/0!)"},
      {"$a$1+A$1", "($A$1+A$1)"},
      {"'It''s'!B2", "It's!B2"},
      {"'Q1'!A1+Q1!A1", "(Q1!A1+Q1!A1)"},
      {"1:5+$1:5", "(1:5+$1:5)"},
      {"A1:B+A:B+Sheet1!A1:B2", "((A1:B+A:B)+Sheet1!A1:B2)"},
      {"1\t+\nA1\r", "(1+A1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tree(c.in), c.want) << c.in;
}

TEST(FormulaParse, UnreadableFormulas) {
  for (const char* in : {"1e", "ABCD1", "foo", "1+", "SUM(1,)", "SUM(,1)", "SUM(1", "(1", "1)", "A:B1", "A1:5",
                         "1:A1", "Sheet1!A1:sheet1!B2", "\"open", "#", "#!", "A", "5", "1 2", "\xC2\xA0" "1",
                         "'x'A1", "A1.5", "x!(", ""}) {
    if (std::string_view(in) == "5") continue;  // a bare number reads
    auto p = Parse(ToUnits(in));
    ASSERT_FALSE(p.has_value()) << in;
    EXPECT_TRUE(IsUnreadable(p.error())) << in;
    EXPECT_EQ(p.error().message(), "#ERROR!") << in;
  }
}

TEST(FormulaParse, NestingLimit) {
  auto nested = [](int n, std::string_view core) {
    return std::string(size_t(n), '(') + std::string(core) + std::string(size_t(n), ')');
  };
  EXPECT_TRUE(Parse(ToUnits(nested(999, "1"))).has_value());
  auto deep = Parse(ToUnits(nested(1000, "1")));
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(IsNestingError(deep.error()));
  EXPECT_EQ(deep.error().message(), "a formula nests too deeply to read");
  // Long left-associative chains stay flat; "^" chains and signs deepen.
  std::string chain = "1";
  for (int i = 0; i < 5000; i++) chain += "+1";
  EXPECT_TRUE(Parse(ToUnits(chain)).has_value());
  std::string pow = "1";
  for (int i = 0; i < 1000; i++) pow += "^1";
  EXPECT_TRUE(IsNestingError(Parse(ToUnits(pow)).error()));
  EXPECT_TRUE(IsNestingError(Parse(ToUnits(std::string(1000, '-') + "1")).error()));
  EXPECT_TRUE(Parse(ToUnits(std::string(999, '-') + "1")).has_value());
}

TEST(FormulaParse, SpansAndRefsInTextOrder) {
  auto p = Parse(ToUnits("é+1"));
  ASSERT_FALSE(p.has_value());  // é is no token
  auto q = Parse(ToUnits("\"é\"&SUM(Sheet2!$A$1:B2, C3)"));
  ASSERT_TRUE(q.has_value());
  ASSERT_EQ(q->refs.size(), 2u);
  const Node& r0 = q->nodes[size_t(q->refs[0])];
  EXPECT_EQ(r0.typ, "range");
  EXPECT_EQ(r0.start, 8u);  // "é" is one unit
  EXPECT_EQ(r0.end, 22u);
  EXPECT_EQ(*r0.sheet, "Sheet2");
  EXPECT_TRUE(r0.from.absCol && r0.from.absRow);
  EXPECT_FALSE(r0.to.absCol || r0.to.absRow);
  const Node& r1 = q->nodes[size_t(q->refs[1])];
  EXPECT_EQ(r1.typ, "ref");
  EXPECT_EQ(r1.start, 24u);
  EXPECT_EQ(r1.end, 26u);
  EXPECT_EQ(q->nodes[size_t(q->root)].end, 27u);
}

TEST(FormulaTokens, KindsAndValues) {
  auto toks = Tokenize(ToUnits("$5 a1 'My ''S'!c$3 1:5 x( #n/a"));
  std::vector<std::string> got;
  for (const auto& t : toks) got.push_back(fmt::format("{}:{}-{}", t.typ, t.start, t.end));
  EXPECT_EQ(got, (std::vector<std::string>{"row:0-2", "cell:3-5", "cell:6-18", "row:19-20", "punct:20-21",
                                           "row:21-22", "name:23-24", "punct:24-25", "err:26-30"}));
  EXPECT_TRUE(toks[0].absRow);
  EXPECT_EQ(toks[0].row, 5);
  EXPECT_EQ(*toks[2].sheet, "My 'S");
  EXPECT_EQ(toks[2].col, "C");
  EXPECT_TRUE(toks[2].absRow);
  EXPECT_FALSE(toks[2].absCol);
  EXPECT_EQ(toks[6].value, "X");
  EXPECT_EQ(toks[8].code, "#N/A");
}

TEST(FormulaNumbers, RowTextAndSlices) {
  const struct {
    double row;
    const char* want;
  } cases[] = {{12, "12"}, {1.5, "1.5"}, {1e20, "100000000000000000000"}, {1e21, "1e+21"}, {1.5e22, "1.5e+22"},
               {0.001, "0.001"}, {0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(FormatRow(c.row), c.want);
  EXPECT_EQ(JsNumber(ToUnits("1e400"), 0, 5), HUGE_VAL);
  EXPECT_EQ(JsNumber(ToUnits("1e-400"), 0, 6), 0);
  std::u16string lone = u"a\xD800" u"b";
  EXPECT_EQ(JsSlice(lone, -3, 99), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(JsSlice(lone, 2, 1), "");
  EXPECT_EQ(ToUnits("\xFF" "a"), u"\xFFFD" u"a");
}

}  // namespace
}  // namespace fernwick::gridcodec
