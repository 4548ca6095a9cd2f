#include "core/history/versions/change.h"

#include <gtest/gtest.h>

#include "lib/json/writer.h"

namespace fernwick::versions {
namespace {

std::string JSON(const Change& c) { return *json::Write(ChangeToJSON(c)); }

Change Diff(std::string_view a, std::string_view b) {
  Change c;
  EXPECT_TRUE(Describe(a, true, b, &c));
  // The facts of each text, worked out once, describe the same change.
  const TextFacts fa = FactsOf(a), fb = FactsOf(b);
  Change from_facts;
  DescribeFacts(&fa, fb, &from_facts);
  EXPECT_EQ(JSON(from_facts), JSON(c)) << a << " -> " << b;
  return c;
}

TEST(Describe, Cases) {
  const std::string long_heading(100, 'H');
  struct Case {
    const char* what;
    std::string old_text, new_text;
    std::string want;  // JSON of the description
  } cases[] = {
      {"re-indented", "<ul>\n  <li>a</li>\n</ul>", "<ul>\n\t\t<li>a</li>\r\n</ul>  ", R"({"same":true})"},
      {"space to line break", "<p>a b</p>", "<p>a\nb</p>", R"({"same":true})"},
      {"space added between tags", "<p>a</p><p>b</p>", "<p>a</p> <p>b</p>", R"({"other":true})"},
      {"rows and items", "<table><tr><td>x</td></tr></table><ul><li></li><li></li></ul>",
       "<table><tr><td>x</td></tr><tr></tr><tr></tr></table><ul><li></li></ul>", R"({"rows":2,"items":-1})"},
      {"image removed", "<p>a</p><img src=x>", "<p>a</p>", R"({"images":-1})"},
      {"tick one, clear one", "<input type=checkbox checked><input type=checkbox>",
       "<input type=checkbox><input type=checkbox checked>", R"({"checked":1,"unchecked":1})"},
      {"new ticked box", "<input type=checkbox>", "<input type=checkbox><input type='checkbox' checked/>",
       R"({"checked":1})"},
      {"text input value", "<input value=\"a\">", "<input value=\"b\">", R"({"fields":1})"},
      {"quotes around a value", "<input value=\"a\">", "<input value='a'>", R"({"fields":1})"},
      {"radio value never compared", "<input type=radio value=a>", "<input type=RADIO value=b>", R"({"other":true})"},
      {"input added", "<input value=a>", "<input value=a><input value=b>", R"({"other":true})"},
      {"text after heading", "<h2>Budget</h2><p>10</p>", "<h2>Budget</h2><p>20</p>",
       R"({"text":true,"where":"Budget"})"},
      {"long heading cut to 60", "<h1>" + long_heading + "</h1><p>1</p>", "<h1>" + long_heading + "</h1><p>2</p>",
       R"({"text":true,"where":")" + std::string(60, 'H') + R"("})"},
      {"heading text itself changed", "<h3>Old</h3>", "<h3>New</h3>", R"({"text":true})"},
      {"script ignored", "<script>var a=1</script><p>x</p>", "<script>var a=2</script><p>x</p>",
       R"({"other":true})"},
      {"style, template, noscript ignored",
       "<style>a{}</style><template>t</template><noscript>n</noscript>",
       "<style>b{}</style><template>u</template><noscript>m</noscript>", R"({"other":true})"},
      {"comment ignored", "<!-- one --><p>x</p>", "<!-- two --><p>x</p>", R"({"other":true})"},
      {"textarea is a run and a value", "<textarea>a</textarea>", "<textarea>b</textarea>",
       R"({"text":true,"fields":1})"},
      {"references decode", "<p>a &amp; b</p>", "<p>a &AMP; b</p>", R"({"other":true})"},
      {"nbsp collapses", "<p>a b</p>", "<p>a&nbsp; b</p>", R"({"other":true})"},
      {"numeric reference stays", "<p>&#34;</p>", "<p>\"</p>", R"({"text":true})"},
      {"stray < before digit is text", "<p>a <3 b</p>", "<p>a <4 b</p>", R"({"text":true})"},
      {"< without > before next < is text", "<p>a <b c <i>x</i></p>", "<p>a <b d <i>x</i></p>", R"({"text":true})"},
      {"unclosed comment hides the rest", "<p>a</p><!-- <p>b</p>", "<p>a</p><!-- <p>c</p>", R"({"other":true})"},
      {"unclosed script ends the scan", "<p>a</p><script> x <p>b</p>", "<p>a</p><script> y <p>c</p>",
       R"({"other":true})"},
      {"class change only", "<p class=a>x</p>", "<p class=b>x</p>", R"({"other":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(JSON(Diff(c.old_text, c.new_text)), c.want) << c.what;
}

TEST(Describe, FirstAndSizeLimits) {
  Change c;
  ASSERT_TRUE(Describe("", false, "<p>anything</p><tr>", &c));
  EXPECT_EQ(JSON(c), R"({"first":true})");
  const std::string big(kMaxDescribeBytes + 1, 'a');
  EXPECT_FALSE(Describe("", false, big, &c));
  EXPECT_FALSE(Describe(big, true, "a", &c));
  EXPECT_TRUE(Describe(std::string(kMaxDescribeBytes, 'a'), true, "a", &c));
}

TEST(Describe, WhereTakesTheLabelOfTheFirstChangedRun) {
  // The changed run comes after "Costs"; an earlier label does not count.
  auto c = Diff("<h2>Intro</h2><p>same</p><h2>Costs</h2><p>1</p>", "<h2>Intro</h2><p>same</p><h2>Costs</h2><p>2</p>");
  EXPECT_EQ(c.where, "Costs");
  // A run removed at the end: the old run's label is used.
  c = Diff("<h2>Tail</h2><p>a</p><p>b</p>", "<h2>Tail</h2><p>a</p>");
  EXPECT_TRUE(c.text);
  EXPECT_EQ(c.where, "Tail");
}

TEST(Scan, CollectsRunsChecksAndValues) {
  PageScan s = ScanPage(
      "<h1> Title  here </h1>text<input type=hidden value=h><input name=q value=\"v 1\">"
      "<input type=checkbox checked=checked><INPUT TYPE=CHECKBOX><caption>Cap</caption>more");
  ASSERT_EQ(s.runs.size(), 4u);
  EXPECT_EQ(s.runs[0], (TextRun{"Title here", ""}));
  EXPECT_EQ(s.runs[1], (TextRun{"text", "Title here"}));
  EXPECT_EQ(s.runs[3], (TextRun{"more", "Cap"}));
  EXPECT_EQ(s.checks, (std::vector<bool>{true, false}));
  EXPECT_EQ(s.values, (std::vector<std::string>{"\"v 1\""}));
}

TEST(Collapse, WhiteSpaceSet) {
  EXPECT_EQ(Collapse("  a \t\n b  "), "a b");
  EXPECT_EQ(Collapse("a\u00a0\u2003\u3000b"), "a b");
  EXPECT_EQ(Collapse("a\xff" "b"), "a\ufffd" "b");
  // Invalid bytes take three bytes each, more than the text held.
  EXPECT_EQ(Collapse("\xff\xfe \x80\xc3"), "\ufffd\ufffd \ufffd\ufffd");
  std::string invalid(1000, '\xff'), want;
  for (int i = 0; i < 1000; ++i) want += "\ufffd";
  EXPECT_EQ(Collapse(" " + invalid + "  "), want);
  // Grown by invalid bytes before a long plain run: a page saved as UTF-16,
  // its byte-order mark first (this overran the output once).
  std::string utf16 = "\xff\xfe", plain;
  for (int i = 0; i < 30000; ++i) utf16 += std::string("a\0", 2);
  plain = utf16.substr(2);
  // (compared whole, without printing 60,000 bytes on a failure)
  EXPECT_TRUE(Collapse(utf16) == "\ufffd\ufffd" + plain);
  EXPECT_TRUE(Collapse(invalid + plain + invalid) == want + plain + want);
  EXPECT_EQ(Collapse("\v\fplain words\r\nthen\u00e9t\u00e9 \x85\xc2\x85 end\x01 "), "plain words then\u00e9t\u00e9 \ufffd end\x01");
  EXPECT_EQ(Squash("x &lt;&GT; &#39;&apos; &#65; &bogus;"), "x <> '' &#65; &bogus;");
}

TEST(ChangeJSON, RoundTrip) {
  Change c;
  c.text = true;
  c.rows = -2;
  c.where = "Budget";
  EXPECT_EQ(JSON(c), R"({"text":true,"rows":-2,"where":"Budget"})");
  EXPECT_EQ(ChangeFromJSON(ChangeToJSON(c)), c);
}

}  // namespace
}  // namespace fernwick::versions
