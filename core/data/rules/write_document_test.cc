#include "core/data/rules/write_document.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/trust/code_identity/scope.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/stale_mark.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/test_values.h"
#include "lib/base/file_util.h"

namespace fernwick::dataapi {
namespace {

std::string Fixture(std::string_view name) {
  const char* root = std::getenv("FW_SOURCE_DIR");
  auto page = base::ReadFile(std::string(root ? root : ".") + "/core/data/rules/testdata/" + std::string(name));
  EXPECT_TRUE(page.has_value()) << name;
  return page.value_or("");
}

// The page with one piece replaced; the piece must occur once.
std::string Edit(std::string page, std::string_view from, std::string_view to) {
  size_t at = page.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(page.find(from, at + 1), std::string::npos) << from;
  if (at != std::string::npos) page.replace(at, from.size(), to);
  return page;
}

// The data the page's rules read now.
Value ReadBack(const std::string& page) {
  auto r = ReadDocument(page);
  EXPECT_TRUE(r.has_value());
  return r ? r->Data : Value();
}

constexpr std::string_view kReadData =
    R"j({"title":"Old title","note":"Note text","price":"10","link":"/more","done":"false",)j"
    R"j("tags":[{"name":"Alpha","id":"a"},{"name":"Beta","id":"b"},{"name":"Gamma","id":"c"}]})j";

TEST(WriteDocument, WritingWhatWasReadChangesNothing) {
  std::string page = Fixture("write_page.html");
  EXPECT_EQ(Marshal(ReadBack(page)).value_or(""), kReadData);
  auto got = WriteDocument(page, J(kReadData));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_FALSE(got->Changed);
  EXPECT_TRUE(got->Spliced);
  EXPECT_EQ(got->HTML, page);
}

TEST(WriteDocument, OnlyTouchedElementsChange) {
  std::string page = Fixture("write_page.html");
  struct Case {
    std::string data;
    std::string want;  // the page after the write
  };
  const Case cases[] = {
      {R"j({"title":"New & <title>"})j",
       Edit(page, "<h1 class=title  data-x='a'>Old title</h1>",
            "<h1 class=\"title\" data-x=\"a\">New &amp; &lt;title&gt;</h1>")},
      {R"j({"note":"Fresh"})j",
       Edit(page, "<p id=\"note\"   style='color: blue'>  Note text </p>", "<p id=\"note\" style=\"color: blue\">Fresh</p>")},
      {R"j({"price":12.5})j", Edit(page, "<span id=price data-price=10 title=x>10 EUR</span>",
                                 "<span id=\"price\" data-price=\"12.5\" title=\"x\">10 EUR</span>")},
      {R"j({"done":true})j", Edit(page, "<input id=done type=checkbox>", "<input id=\"done\" type=\"checkbox\" checked=\"\">")},
      {R"j({"link":"https://example.org/?a=1&b=2"})j",
       Edit(page, "<a id=more href=\"/more\">more</a>", "<a id=\"more\" href=\"https://example.org/?a=1&amp;b=2\">more</a>")},
  };
  for (const Case& c : cases) {
    auto got = WriteDocument(page, J(c.data));
    ASSERT_TRUE(got.has_value()) << c.data << ": " << got.error().message();
    EXPECT_TRUE(got->Changed) << c.data;
    EXPECT_TRUE(got->Spliced) << c.data;
    EXPECT_FALSE(got->Stale) << c.data;
    EXPECT_EQ(got->HTML, c.want) << c.data;
  }
}

TEST(WriteDocument, ByteOrderMarkStaysInFront) {
  std::string page = std::string(kByteOrderMark) + Fixture("write_page.html");
  auto got = WriteDocument(page, J(R"j({"title":"T"})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Spliced);
  EXPECT_EQ(got->HTML, Edit(page, "<h1 class=title  data-x='a'>Old title</h1>", "<h1 class=\"title\" data-x=\"a\">T</h1>"));
}

TEST(WriteDocument, ListsReorderShrinkAndGrow) {
  std::string page = Fixture("write_page.html");
  const std::string a = R"j(<li data-id="a" id="t-a">Alpha</li>)j";
  const std::string b = R"j(<li data-id="b" id="t-b">Beta</li>)j";
  const std::string c = R"j(<li data-id="c" id="t-c">Gamma</li>)j";
  const std::string list = "<ul id=tags>\n  " + a + "\n  " + b + "\n  " + c + "\n</ul>";
  struct Case {
    std::string name, tags, want_list;
  };
  const Case cases[] = {
      // Rows move with their own markup and ids; the text between rows stays
      // where it was, so a moved row stands right before the row it precedes.
      {"reorder", R"j([{"name":"Gamma","id":"c"},{"name":"Alpha","id":"a"},{"name":"Beta","id":"b"}])j",
       "<ul id=\"tags\">\n  " + c + a + "\n  " + b + "\n  \n</ul>"},
      {"shrink", R"j([{"name":"Alpha","id":"a"},{"name":"Gamma","id":"c"}])j",
       "<ul id=\"tags\">\n  " + a + "\n  \n  " + c + "\n</ul>"},
      // A new row is a clone of the first without ids, appended last.
      {"grow", R"j([{"name":"Alpha","id":"a"},{"name":"Beta","id":"b"},{"name":"Gamma","id":"c"},{"name":"Delta","id":"d"}])j",
       "<ul id=\"tags\">\n  " + a + "\n  " + b + "\n  " + c + "\n<li data-id=\"d\">Delta</li></ul>"},
      // One changed field: the row is kept and rewritten.
      {"edit", R"j([{"name":"Alpha","id":"a"},{"name":"Bee","id":"b"},{"name":"Gamma","id":"c"}])j",
       "<ul id=tags>\n  " + a + "\n  <li data-id=\"b\" id=\"t-b\">Bee</li>\n  " + c + "\n</ul>"},
      {"empty", "[]", "<ul id=\"tags\">\n  \n  \n  \n</ul>"},
  };
  for (const Case& k : cases) {
    auto got = WriteDocument(page, J(R"j({"tags":)j" + k.tags + "}"));
    ASSERT_TRUE(got.has_value()) << k.name << ": " << got.error().message();
    EXPECT_TRUE(got->Spliced) << k.name;
    EXPECT_EQ(got->HTML, Edit(page, list, k.want_list)) << k.name;
    EXPECT_EQ(Marshal(*ReadBack(got->HTML).object().Get("tags")).value_or(""), k.tags) << k.name;
  }
}

TEST(WriteDocument, EmptyListNeedsATemplate) {
  const std::string page =
      "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{\"items\": [\"li\", \".\"]}</script>"
      "<ul></ul></body></html>";
  auto got = WriteDocument(page, J(R"j({"items":["x"]})j"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "cannot add items to empty list at \"items\" \u2014 no sibling to clone as template. "
            "Seed the list with a hidden item first.");
  const std::string seeded = "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
                             "{\"items\": [\"li\", \".\"]}</script><ul><li cms-template hidden>t</li></ul></body></html>";
  got = WriteDocument(seeded, J(R"j({"items":["x","y"]})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(got->HTML.find("<ul><li>x</li><li>y</li><li cms-template=\"\" hidden=\"\">t</li></ul>"), std::string::npos)
      << got->HTML;
}

// Rows nested thousands of levels deep are all written, each with its own
// value (the search below each row learns its ancestors once per write).
TEST(WriteDocument, NestedRowsAreAllWritten) {
  const std::string head =
      "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"rows\": [\"li\", {\"name\": \":scope > b\", \"deeper\": \"li b\"}]}</script>";
  std::string deep = head, data = "{\"rows\":[";
  for (int i = 0; i < 3000; i++) {
    deep += "<ul><li><b>" + std::to_string(i) + "</b>";
    data += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i) + "\",\"deeper\":\"n" + std::to_string(i) + "\"}";
  }
  for (int i = 0; i < 3000; i++) deep += "</li></ul>";
  deep += "</body></html>";
  data += "]}";
  auto got = WriteDocument(deep, J(data));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  Value back = ReadBack(got->HTML);
  const List& rows = back.object().Get("rows")->list();
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[0].object().Get("name")->text(), "n0");
  EXPECT_EQ(rows[2999].object().Get("name")->text(), "n2999");
  // "li b" below each row finds the row's own name first.
  EXPECT_EQ(rows[1].object().Get("deeper")->text(), "n1");
  EXPECT_NE(got->HTML.find("<li><b>n2999</b></li>"), std::string::npos);
}

// Empty lists that find their template far above them (here in the first
// item only) put the same rows where a search of every ancestor in turn
// would: compared with a selector of the same matches that the writer must
// search for in full (a folded attribute test).
TEST(WriteDocument, EmptyListsFindTheSameTemplateAsAFullSearch) {
  struct Shape {
    std::string_view templ;      // in the first item's list of kids
    std::string_view kid_rule;   // what a kid reads
    std::string_view kid_value;  // printf-like: the kid's data, {} for its number
  };
  // The second shape's template holds templates of its own, which the rows
  // cloned from it keep (they write a field, not their whole text): the
  // next empty list finds the one its neighbour's row brought.
  const Shape shapes[] = {
      {"<li cms-template hidden>t</li>", "\".\"", "\"k{}\""},
      {"<li cms-template hidden><b>t</b><ul class=kids><li cms-template hidden><b>u</b><ul class=kids>"
       "<li cms-template hidden><b>v</b></li></ul></li></ul></li>",
       "{\"n\": \":scope > b\"}", "{\"n\":\"k{}\"}"},
  };
  auto page = [](std::string_view kids, const Shape& s, int n) {
    std::string p = "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
                    "{\"items\": [\"li.item\", {\"name\": \":scope > b\", \"kids\": [\"" +
                    std::string(kids) + "\", " + std::string(s.kid_rule) + "]}]}</script><ul>";
    for (int i = 0; i < n; i++) {
      p += "<li class=item><b>" + std::to_string(i) + "</b><ul class=kids>" + (i == 0 ? std::string(s.templ) : "") +
           "</ul></li>";
    }
    return p + "</ul></body></html>";
  };
  const std::string quick = ".kids > li", full = ".kids > li:not([type=x])";
  for (const Shape& s : shapes) {
    std::string data = "{\"items\":[";
    for (int i = 0; i < 400; i++) {
      std::string kid(s.kid_value);
      kid.replace(kid.find("{}"), 2, std::to_string(i));
      data += std::string(i ? "," : "") + "{\"name\":\"" + std::to_string(i) + "\",\"kids\":[" + kid + "]}";
    }
    data += "]}";
    auto a = WriteDocument(page(quick, s, 400), J(data));
    auto b = WriteDocument(page(full, s, 400), J(data));
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_TRUE(b.has_value()) << b.error().message();
    std::string want = b->HTML;
    want.replace(want.find(full), full.size(), quick);
    EXPECT_EQ(a->HTML, want) << s.templ;
    for (int i = 0; i < 400; i++) EXPECT_NE(a->HTML.find(">k" + std::to_string(i) + "<"), std::string::npos) << i;
  }
}

TEST(WriteDocument, RefusalsNameEachElementAndReason) {
  const std::string page =
      "<html><head><style id=st>p{}</style></head><body>"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{}</script>"
      "<button id=b>go</button><a id=l href=\"/x\">x</a><div id=d style=\"color: blue\">d</div>"
      "<div id=q quarl><span id=s>s</span></div></body></html>";
  struct Case {
    std::string rules, data;
    Refusal want;
  };
  const Case cases[] = {
      {R"j({"v":"#b@onclick"})j", R"j({"v":"go()"})j", {"<button#b>", "attribute \"onclick\" can run script"}},
      {R"j({"v":"#b@x-on:click"})j", R"j({"v":"go()"})j", {"<button#b>", "attribute \"x-on:click\" can run script"}},
      {R"j({"v":"#b@hx-get"})j", R"j({"v":"/api"})j", {"<button#b>", "attribute \"hx-get\" can run script"}},
      {R"j({"v":"#b@data-on-click"})j", R"j({"v":"go"})j", {"<button#b>", "attribute \"data-on-click\" can run script"}},
      {R"j({"v":"#s@text"})j", R"j({"v":"count"})j", {"<span#s>", "attribute \"text\" can run script"}},
      {R"j({"v":"#l@href"})j", R"j({"v":" JavaScript:alert(1)"})j",
       {"<a#l>", "\"javascript:\" URLs are not allowed in \"href\""}},
      {R"j({"v":"#b@title"})j", R"j({"v":"javascript:alert(1)"})j",
       {"<button#b>", "\"javascript:\" URLs are not allowed in \"title\""}},
      {R"j({"v":"#b@style"})j", R"j({"v":"color: red"})j", {"<button#b>", "attribute \"style\" is not content"}},
      {R"j({"v":"#d@--bg"})j", R"j({"v":"url(x.png)"})j", {"<div#d>", "\"url()\" is not allowed in a custom property value"}},
      {R"j({"v":"#st"})j", R"j({"v":"p{color:red}"})j", {"<style#st>", "inside <style>, which is not content"}},
      {R"j({"v":"body"})j", R"j({"v":"gone"})j", {"<body>", "a text write here would delete the data rules tag"}},
      {R"j({"v":"#b@innerHTML"})j", R"j({"v":"<img src=x onerror=go()>"})j",
       {"<button#b>", "\"@innerHTML\" writes HTML, only text is allowed"}},
  };
  for (const Case& c : cases) {
    WriteDetails details;
    auto got = WriteDocumentWithRules(page, J(c.data), J(c.rules), &details);
    ASSERT_FALSE(got.has_value()) << c.rules;
    EXPECT_EQ(got.error().message(), "write refused: 1 write(s) broke the content-only policy") << c.rules;
    ASSERT_EQ(details.refusals.size(), 1u) << c.rules;
    EXPECT_EQ(details.refusals[0], c.want) << c.rules << " " << details.refusals[0].reason;
  }
  // One refusal fails the whole write; every refusal is listed in order.
  WriteDetails details;
  auto got = WriteDocumentWithRules(page, J(R"j({"ok":"fine","bad":"x()","bad2":"javascript:x"})j"),
                                    J(R"j({"ok":"#b@title","bad":"#b@onclick","bad2":"#l@href"})j"), &details);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(details.refusals, (std::vector<Refusal>{{"<button#b>", "attribute \"onclick\" can run script"},
                                                    {"<a#l>", "\"javascript:\" URLs are not allowed in \"href\""}}));
}

TEST(WriteDocument, FailuresBeforeAnythingChanges) {
  std::string page = Fixture("write_page.html");
  struct Case {
    std::string data;
    std::string want;
  };
  const Case cases[] = {
      {R"j({"tags":[{"name":"A","id":"a","colour":"red"}],"extra":1})j",
       "write rejected: 2 unknown key(s), 0 rule(s) with no matching element"},
      {R"j({"title":{"x":1},"tags":"x"})j", "shape mismatch: 2 field(s) failed validation"},
  };
  for (const Case& c : cases) {
    auto got = WriteDocument(page, J(c.data));
    ASSERT_FALSE(got.has_value()) << c.data;
    EXPECT_EQ(got.error().message(), c.want);
  }
  WriteDetails details;
  auto got = WriteDocument(page, J(R"j({"tags":[{"name":"A","id":"a","colour":"red"}],"extra":1})j"), "", &details);
  EXPECT_EQ(details.unknown_keys, (std::vector<std::string>{"tags[0].colour", "extra"}));
  details = {};
  got = WriteDocument(page, J(R"j({"title":{"x":1},"tags":"x"})j"), "", &details);
  EXPECT_EQ(details.mismatches, (std::vector<Mismatch>{{"title", "scalar", "object"}, {"tags", "array", "string"}}));

  details = {};
  got = WriteDocumentWithRules(page, J(R"j({"a":"#missing","b":"h1"})j"), J(R"j({"a":"#missing","b":"h1"})j"), &details);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(details.unmatched, (std::vector<Unmatched>{{"a", "#missing"}}));

  got = WriteDocumentWithRules(page, J(R"j({"t":"x"})j"), J(R"j({"t":"h1@tagName"})j"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "cannot write to read-only DOM property \"tagName\"");
  EXPECT_TRUE(WriteDocumentWithRules(page, J(R"j({"t":"H1"})j"), J(R"j({"t":"h1@tagName"})j")).has_value());

  got = WriteDocument(page, J("{}"), "other");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "no <script data-rules-name~=\"other\"> rules tag in this document");
  got = WriteDocumentWithRules(page, J("{}"), Value(3));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "Invalid extraction rules: expected a selector, array, or object.");
}

TEST(WriteDocument, SheetKeysAreRefusedAsWholeValues) {
  std::string page = Fixture("sheet_page.html");
  auto got = WriteDocument(page, J(R"j({"title":"New","sheets":[]})j"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), "codec-refused:sheet-write-unavailable");
  got = WriteDocument(page, J(R"j({"title":"New"})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Spliced);
  EXPECT_EQ(got->HTML, Edit(page, "<h1>Household</h1>", "<h1>New</h1>"));
}

TEST(WriteDocument, ComputedValuesMarkThePageStale) {
  const std::string page =
      "<html><head><title>t</title>"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{\"n\": \"#n\", \"sum\": \"output\"}</script>"
      "</head><body><span id=n>1</span><output>1</output></body></html>";
  auto got = WriteDocument(page, J(R"j({"n":"2"})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Stale);
  EXPECT_EQ(got->HTML, "<html><head><title>t</title>"
                       "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{\"n\": \"#n\", \"sum\": \"output\"}"
                       "</script>" + std::string(kStaleMark) +
                           "</head><body><span id=\"n\">2</span><output>1</output></body></html>");
  // Nothing changed: no mark, but the read is still reported stale.
  got = WriteDocument(page, J(R"j({"n":"1"})j"));
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Stale);
  EXPECT_EQ(got->HTML, page);
}

// A field write (rules of single values) builds a plain page's tree only as
// far as its elements; it must write, report and read back exactly what a
// write over the whole tree does, and take the short road where it can.
TEST(WriteDocument, FieldWritesEqualWholeTreeWrites) {
  const std::string head =
      "<!DOCTYPE html><html><head><title>T</title>"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">RULES</script>"
      "</head><body>";
  struct Case {
    std::string rules, body, data;
    bool partial;  // the short road is taken
  };
  const Case cases[] = {
      {R"({"t": "h1"})", "<h1>Old</h1><p>rest</p><div><p>more</p></div>", R"({"t": "New"})", true},
      {R"({"t": "title"})", "<h1>x</h1>", R"({"t": "Page"})", true},
      {R"({"a": "#a", "b": ".b@title"})", "<p id=a>1</p><p class=b title=x>2</p><section>3</section>",
       R"({"a": "one", "b": "two"})", true},
      // Hidden first matches: the first visible one is written.
      {R"({"t": "p"})", "<div cms-template><p>tpl</p></div><p>seen</p><p>later</p>", R"({"t": "New"})", true},
      {R"({"t": "p.x"})", "<div no-data><p class=x>skip</p></div><p class=x>seen</p>", R"({"t": "New"})", true},
      // The first match closed without its own end tag.
      {R"({"t": "p"})", "<div><p>one</div><p>two</p>", R"({"t": "New"})", false},
      // Markup after the targets that is not plain cannot change them: it
      // is left unread.
      {R"({"t": "h1"})", "<h1>Old</h1><table><tr><td>x</td></tr></table>", R"({"t": "New"})", true},
      {R"({"t": "h1@title"})", "<h1 title=old>Old</h1><p>a<div>b</div><template><p>t</p></template>",
       R"({"t": "new"})", true},
      {R"({"t": "#n", "u": "a@href"})",
       "<div><p id=n>1</p><a href=/x>x</a></div><script>if (a < b) go()</script><select><option>o</select>",
       R"({"t": "2", "u": "/y"})", true},
      // Markup after them that could change them: read and judged, and the
      // whole tree when it is not plain.
      {R"({"t": "h1"})", "<h1>Old</h1><body class=x><table></table>", R"({"t": "New"})", false},
      {R"({"t": "h1"})", "<h1>Old</h1><frameset></frameset>", R"({"t": "New"})", false},
      {R"({"t": "h1"})", "<b><h1>Old</h1></b><table>x</table>", R"({"t": "New"})", false},
      {R"({"t": "h1"})", "<b><h1>Old</h1></b><table><tr><td>plain</table>", R"({"t": "New"})", true},
      {R"({"t": "h1"})", "<b><h1>Old</h1></b><p>plain</p>", R"({"t": "New"})", true},
      // A Quarl mount later on the page: code is judged on the whole tree.
      {R"({"t": "h1", "s": "#p@show"})", "<h1>Old</h1><p id=p>x</p><script>Quarl.mount(document.body)</script>",
       R"({"t": "New"})", false},
      // A write that adds an element (a row) takes the whole tree.
      {R"({"l": ["li", {"n": "."}]})", "<ul><li>a</li></ul><table></table>", R"({"l": [{"n": "a"}, {"n": "b"}]})",
       false},
      // Rules a partial tree cannot answer.
      {R"({"t": "h1", "l": "li[]"})", "<h1>Old</h1><ul><li>a</li><li>b</li></ul>", R"({"t": "New"})", false},
      {R"({"t": "p:last-child"})", "<div><p>a</p><p>b</p></div>", R"({"t": "New"})", false},
      // A rule that matches nothing is refused either way.
      {R"({"t": "h1", "m": "#missing"})", "<h1>Old</h1>", R"({"m": "x"})", false},
      // Code the write brings is judged against the whole page (here the
      // same link stands later on it, so the write is no new code).
      {R"({"h": "a@href"})", "<a href=/x>go</a><p><a href=\"javascript:run()\">run</a></p>",
       R"j({"h": "javascript:run()"})j", false},
      {R"({"t": "h1"})", "<h1 onclick=\"go()\">Old<b>x</b></h1><button onclick=\"go()\">b</button>",
       R"({"t": "New"})", true},
      // A change the splice cannot take (a leading line feed in pre): the
      // page is rendered whole, from the whole tree.
      {R"({"t": "pre"})", "<pre>Old</pre><p>rest</p><div><p>more</p></div>", R"({"t": "\nNew"})", false},
      // Elements before and around a later first match are read by their
      // tags alone; the match itself keeps all its content.
      {R"({"t": "#f@title"})",
       "<div><p>a <b>b</b></p><!-- c --></div><section><h2>s</h2></section>"
       "<p id=f title=old>Keep <i>this</i><!-- and this --> &amp; that</p><p>after</p>",
       R"({"t": "new"})", true},
      {R"({"t": "#f"})",
       "<script>var s = \"<p id=f>\";</script><style>p{}</style><textarea>t</textarea>"
       "<div><div><span>x</span></div></div><div><div><p id=f>Old</p></div></div>",
       R"({"t": "New"})", true},
      {R"({"a": "#a@title", "b": ".b"})",
       "<ul><li>1</li><li id=a>x<br>y</li></ul><ol><li><span>2</span></li></ol><p class=b>Old <b>b</b></p>",
       R"({"a": "t", "b": "New"})", true},
      // A selector that looks at siblings before the element keeps them.
      {R"({"t": "h2 + p"})", "<div><h2>a</h2><span>s</span></div><h2>b</h2><p>Old <b>x</b></p>",
       R"({"t": "New"})", true},
      {R"({"t": "h2 ~ p"})", "<div><p>a</p></div><h2>b</h2><span>s</span><p>Old</p>", R"({"t": "New"})", true},
      // A first match that holds the rules tag is read whole.
      {R"({"t": "head@data-x"})", "<p>x</p>", R"({"t": "y"})", true},
  };
  for (const Case& c : cases) {
    std::string page = head + c.body + "</body></html>\n";
    page.replace(page.find("RULES"), 5, c.rules);
    WriteDetails pd, wd;
    auto part = WriteDocument(page, J(c.data), "", &pd);
    auto whole = WriteDocument(page, J(c.data), "", &wd, {.whole_tree = true});
    ASSERT_EQ(part.has_value(), whole.has_value()) << c.body;
    if (!part) {
      EXPECT_EQ(part.error().message(), whole.error().message()) << c.body;
      EXPECT_EQ(pd.unmatched.size(), wd.unmatched.size()) << c.body;
      continue;
    }
    EXPECT_EQ(part->HTML, whole->HTML) << c.body;
    EXPECT_EQ(part->Changed, whole->Changed) << c.body;
    EXPECT_EQ(part->Spliced, whole->Spliced) << c.body;
    EXPECT_EQ(part->Stale, whole->Stale) << c.body;
    ASSERT_EQ(part->Edits.size(), whole->Edits.size()) << c.body;
    for (size_t i = 0; i < part->Edits.size(); ++i) {
      EXPECT_EQ(part->Edits[i].start, whole->Edits[i].start) << c.body;
      EXPECT_EQ(part->Edits[i].text, whole->Edits[i].text) << c.body;
    }
    EXPECT_EQ(part->Tree->Tree().partial(), c.partial) << c.body;
    // The tree answers the write's rules as the whole tree does.
    auto rules = FindRulesIn(*part->Tree, "api");
    ASSERT_TRUE(rules.has_value() && rules->has_value()) << c.body;
    auto read_part = ExtractWith(*part->Tree, (*rules)->rules, {});
    auto read_whole = ExtractWith(*whole->Tree, (*rules)->rules, {});
    ASSERT_TRUE(read_part.has_value() && read_whole.has_value()) << c.body;
    EXPECT_EQ(*read_part, *read_whole) << c.body;
  }
}

// The markup before a field that the parse passes over unmade is markup
// the tree builder takes as the tags say; anything it repairs, refuses or
// may read otherwise is built (or parsed whole) as before, and the write
// is the whole tree's.
TEST(WriteDocument, FieldWritesPastMarkupEqualWholeTreeWrites) {
  using namespace std::string_view_literals;
  const std::string head =
      "<!DOCTYPE html><html><head><title>T</title>"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"t\": \"#total\"}</script></head><body>";
  const std::string field = "<p id=total>0</p>";
  const std::string_view before[] = {
      "<section class=e><h2>E</h2><p>a <b>b</b> <i>i</i> &amp; <a href=/x>x</a>.</p></section>",
      "<div><div><span>x</span></div></div><!-- c --><x-a><x-b></x-b></x-a><div/></div>",
      "<script>var s = \"<p id=total>\";</script><style>p{}</style><title>t</title><xmp><p></xmp>",
      // Repairs: implied ends, stray end tags, misnesting.
      "<p>a<div>b</div>", "<ul><li>a<li>b</ul>", "<dl><dt>a<dd>b<dt>c</dl>", "<p>text<hr>",
      "<div><span></div>", "</br></p><p>x</p>", "<h2><h3>x</h3></h2>", "<div><b>x<p>y</b>z</p></div>",
      "<button><button>x</button></button>", "<main><p>x</main>", "<p><main>x</main></p>",
      // Formatting elements: the list's limit of three.
      "<b><b><b><b>x</b></b></b></b>", "<b><b><b>x</b></b></b><i><i><i>y</i></i></i>",
      // What the builder refuses or reads by other rules.
      "<table><tr><td>x</td></tr></table>", "<pre>\r\nx</pre>", "<pre>\nx</pre>", "<textarea>\nt</textarea>",
      "<form><form>x</form></form>", "<div class=a class=b>x</div>", "<svg><p>x</p></svg>",
      "<select><option>x</select>", "<template><p id=total>t</p></template>", "<head><p>x</p>",
      "<noscript>n</noscript>", "<!-- cut -- > x -->", "<p>&#0;</p>",
      // Elements the field's selector may name, and places a field stands.
      "<p id=TOTAL>no</p>", "<div cms-template><p id=total>tpl</p></div>", "<div no-data><p id=total>x</p></div>",
      "<div title=\"a>b\"><p class=x id='total'>first</p></div>", "<p data-x=\"<p id=total>\" id=x>x</p>",
      "<div\r\nid=total\r\n>d</div>", "<P ID=total>up</P>", "<p id=total id=x>twice</p>", "<p id=\"tot\0al\">n</p>"sv,
  };
  const std::string_view around[][2] = {{"", ""}, {"<main><div>", "</div></main>"}, {"<b>", "</b>"},
                                        {"<ul><li>", "</li></ul>"}, {"<p>", "</p>"}};
  for (std::string_view markup : before) {
    for (const auto& wrap : around) {
      for (const bool quirks : {false, true}) {
        std::string page = head + std::string(wrap[0]) + std::string(markup) + std::string(markup) +
                           std::string(wrap[0]) + "<span>" + field + "</span>" + std::string(wrap[1]) +
                           std::string(wrap[1]) + "<p id=total>later</p></body></html>\n";
        if (quirks) page.erase(0, std::string_view("<!DOCTYPE html>").size());
        auto part = WriteDocument(page, J(R"({"t": "42"})"));
        auto whole = WriteDocument(page, J(R"({"t": "42"})"), "", nullptr, {.whole_tree = true});
        ASSERT_EQ(part.has_value(), whole.has_value()) << page;
        if (!part) {
          EXPECT_EQ(part.error().message(), whole.error().message()) << page;
          continue;
        }
        EXPECT_EQ(part->HTML, whole->HTML) << page;
        EXPECT_EQ(part->Spliced, whole->Spliced) << page;
        ASSERT_EQ(part->Edits.size(), whole->Edits.size()) << page;
        for (size_t i = 0; i < part->Edits.size(); ++i) EXPECT_EQ(part->Edits[i].start, whole->Edits[i].start) << page;
      }
    }
  }
}

// A page whose rules tag follows its fields: the fields were made whole
// before the rules named them.
TEST(WriteDocument, FieldWriteWithTheRulesTagLast) {
  const std::string page =
      "<!DOCTYPE html><html><head><title>T</title></head><body><h1 title=a>Old <b>x</b></h1><p>p</p>"
      "<div><p id=n>1</p></div><section><p>later</p></section>"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"t\": \"h1@title\", \"n\": \"#n\"}</script></body></html>\n";
  auto part = WriteDocument(page, J(R"({"t": "b", "n": "2"})"));
  auto whole = WriteDocument(page, J(R"({"t": "b", "n": "2"})"), "", nullptr, {.whole_tree = true});
  ASSERT_TRUE(part.has_value() && whole.has_value());
  EXPECT_EQ(part->HTML, whole->HTML);
  EXPECT_NE(part->HTML.find("<h1 title=\"b\">Old <b>x</b></h1>"), std::string::npos) << part->HTML;
}

// The same through caller rules, on a large page whose target comes first.
TEST(WriteDocument, FieldWriteByCallerRulesStopsEarly) {
  std::string page = "<!DOCTYPE html><html><head></head><body><p id=total>0</p>";
  for (int i = 0; i < 2000; ++i) page += "<section><h2>Entry</h2><p>text <b>bold</b></p></section>\n";
  page += "</body></html>";
  const Value rules = J(R"({"total": "#total"})");
  auto part = WriteDocumentWithRules(page, J(R"({"total": "42"})"), rules);
  auto whole = WriteDocumentWithRules(page, J(R"({"total": "42"})"), rules, nullptr, {.whole_tree = true});
  ASSERT_TRUE(part.has_value() && whole.has_value());
  EXPECT_EQ(part->HTML, whole->HTML);
  EXPECT_TRUE(part->Tree->Tree().partial());
  ASSERT_EQ(part->Edits.size(), 1u);
  EXPECT_EQ(part->Edits[0].text, "<p id=\"total\">42</p>");
}

// A write that replaces one range may make its answer in the caller's
// string; one that replaces more, or fails, leaves that string alone.
TEST(WriteDocument, ReusesTheCallersStringForOneRange) {
  const std::string head =
      "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"a\": \"#a\", \"b\": \"#b\", \"l\": [\"li\", \".\"]}</script></head><body>";
  const std::string page = head + "<p id=a>1</p><p id=b>2</p><ul><li>x</li></ul></body></html>";
  struct Case {
    std::string data;
    bool reused;
  } cases[] = {
      {R"({"a": "one"})", true},
      {R"({"a": "a much longer text than the one before"})", true},
      {R"({"a": ""})", true},
      {R"({"a": "1"})", true},  // unchanged
      {R"({"a": "x", "b": "y"})", false},
      {R"({"l": ["x", "y"]})", true},
      {R"({"nope": "x"})", false},  // refused
  };
  for (const Case& c : cases) {
    auto plain = WriteDocument(page, J(c.data));
    std::string mine;
    mine.reserve(page.size() + 256);
    mine = page;
    const char* at = mine.data();
    auto reused = WriteDocument(mine, J(c.data), "", nullptr, {.reuse = &mine});
    ASSERT_EQ(plain.has_value(), reused.has_value()) << c.data;
    if (!plain) {
      EXPECT_EQ(mine, page) << c.data;
      continue;
    }
    EXPECT_EQ(reused->HTML, plain->HTML) << c.data;
    EXPECT_EQ(reused->Changed, plain->Changed) << c.data;
    ASSERT_EQ(reused->Edits.size(), plain->Edits.size()) << c.data;
    for (size_t i = 0; i < plain->Edits.size(); ++i) {
      EXPECT_EQ(reused->Edits[i].start, plain->Edits[i].start) << c.data;
      EXPECT_EQ(reused->Edits[i].end, plain->Edits[i].end) << c.data;
      EXPECT_EQ(reused->Edits[i].text, plain->Edits[i].text) << c.data;
    }
    EXPECT_EQ(reused->HTML.data() == at, c.reused && plain->Changed) << c.data;
    if (!c.reused || !plain->Changed) {
      EXPECT_EQ(mine, page) << c.data;
    }
  }
}

// A buffer made ahead holds the new page when it has room for it (its own
// bytes gone); one too small is left, and the write makes its own.
TEST(WriteDocument, BuildsTheNewPageInABufferMadeAheadWithRoom) {
  const std::string page =
      "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"a\": \"#a\", \"b\": \"#b\"}</script></head><body><p id=a>1</p><p id=b>2</p>"
      "</body></html>";
  for (const size_t room : {page.size() + 200, page.size() + 1}) {
    SCOPED_TRACE(room);
    auto plain = WriteDocument(page, J(R"({"a": "one", "b": "two"})"));
    ASSERT_TRUE(plain.has_value());
    std::string made(room, 'x');
    const char* at = made.data();
    int asked = 0;
    auto ahead = WriteDocument(page, J(R"({"a": "one", "b": "two"})"), "", nullptr, {.buffer_ahead = [&] {
                                 asked++;
                                 return std::move(made);
                               }});
    ASSERT_TRUE(ahead.has_value());
    EXPECT_EQ(ahead->HTML, plain->HTML);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ahead->HTML.data() == at, room >= plain->HTML.size());
  }
}

// A field write's parse tells, as it goes, offsets before which nothing it
// writes lies: never past the first element it writes.
TEST(WriteDocument, TellsWhatStaysAsItParses) {
  std::string rows;
  for (int i = 0; rows.size() < (1 << 20); i++) rows += "<li data-id=\"" + std::to_string(i) + "\">row</li>\n";
  const std::string page =
      "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"a\": \"#a\", \"b\": \"#b\"}</script></head><body><ul>" +
      rows + "</ul><p id=a>1</p>" + rows + "<p id=b>2</p></body></html>";
  std::vector<size_t> told;
  auto written = WriteDocument(page, J(R"({"a": "one", "b": "two"})"), "", nullptr,
                               {.unchanged_before = [&](size_t before) { told.push_back(before); }});
  ASSERT_TRUE(written.has_value());
  ASSERT_FALSE(told.empty());
  const size_t first = page.find("<p id=a>");
  for (size_t before : told) EXPECT_LE(before, first);
  EXPECT_EQ(written->HTML.compare(0, first, page, 0, first), 0);
}

// A target at the end of a large page: the elements before it are dropped
// as they close, and the write is the whole tree's.
TEST(WriteDocument, FieldWriteAtTheEndOfALargePage) {
  std::string page = "<!DOCTYPE html><html><head></head><body>";
  for (int i = 0; i < 2000; ++i) page += "<section><h2>Entry</h2><p>text <b>bold</b><!-- n --></p></section>\n";
  page += "<div><p id=total title=t>0 <i>kept</i></p></div></body></html>";
  for (const char* rule : {"#total", "#total@title", "section + div > p"}) {
    Object o;
    o.Set("total", Value(rule));
    const Value rules{std::move(o)};
    auto part = WriteDocumentWithRules(page, J(R"({"total": "42"})"), rules);
    auto whole = WriteDocumentWithRules(page, J(R"({"total": "42"})"), rules, nullptr, {.whole_tree = true});
    ASSERT_TRUE(part.has_value() && whole.has_value()) << rule;
    EXPECT_EQ(part->HTML, whole->HTML) << rule;
    EXPECT_TRUE(part->Tree->Tree().partial()) << rule;
    // What the write keeps of the page is the way down to its target (a
    // rule that looks at siblings keeps the elements before it too).
    if (std::string_view(rule).find('+') != std::string_view::npos) continue;
    size_t elements = 0;
    for (const html::Node* n = part->Tree->Root(); n != nullptr; n = html::NextInTree(n, part->Tree->Root())) {
      elements += n->is_element() ? 1 : 0;
    }
    EXPECT_LE(elements, 8u) << rule;
  }
}

TEST(WriteDocument, WhatATreeKnowsOfItsBytesFollowsTheEdits) {
  std::string filler;
  while (filler.size() < 400) filler += "<li>words of text</li>\n";
  const std::string plain = filler + "<p>x</p>" + filler;
  const size_t x = plain.find("<p>x</p>") + 3;
  struct Case {
    const char* name;
    std::string before;
    std::optional<bool> grids, widens;  // what the tree knows of before
    std::vector<SpliceEdit> edits;
    bool follows_grids, follows_widens;  // whether it knows them of after
  } cases[] = {
      {"nothing brought", plain, false, false, {{x, x + 1, "other words"}}, true, true},
      {"a grid in the text", plain, false, false, {{x, x + 1, "<table grid=sheet>"}}, true, true},
      {"a reference in the text", plain, false, false, {{x, x + 1, "call x.exec()"}}, true, true},
      {"across the edit's end", filler + "<table##grid>" + filler, false, false, {}, true, true},
      {"joined by a removal", filler + "<tab<b>gone</b>le grid> &<i>.</i>#" + filler, false, false, {}, true, true},
      {"after edits that grew and shrank the page", plain, false, false,
       {{5, 50, ""}, {60, 61, "a longer text than it was"}, {x, x + 1, "<table grid> \\u0065"}}, true, true},
      {"the page held a grid", plain + "<table grid></table>", true, false, {{x, x + 1, "y"}}, false, true},
      {"the page may widen", plain + "&#101;", false, true, {{x, x + 1, "y"}}, true, false},
      {"not looked for", plain, std::nullopt, std::nullopt, {{x, x + 1, "y"}}, false, false},
  };
  {
    Case& c = cases[3];
    const size_t at = c.before.find("##");
    c.edits = {{at - 6, at + 2, "<table "}};
  }
  {
    Case& c = cases[4];
    const size_t at = c.before.find("<b>gone</b>"), dot = c.before.find("<i>.</i>");
    c.edits = {{at, at + 11, ""}, {dot, dot + 8, ""}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after;
    size_t at = 0;
    for (const SpliceEdit& e : c.edits) {
      after.append(c.before, at, e.start - at).append(e.text);
      at = e.end;
    }
    after.append(c.before, at);
    auto doc = ParseBytes(c.before);
    ASSERT_TRUE(doc);
    if (c.grids) doc->SetGridsIn(c.before.size(), *c.grids);
    if (c.widens) doc->SetMayWidenIn(c.before.size(), *c.widens);
    CarryLooksOver(*doc, c.before.size(), after, c.edits);
    const std::optional<bool> grids = doc->GridsIn(after.size()), widens = doc->MayWidenIn(after.size());
    ASSERT_EQ(grids.has_value(), c.follows_grids);
    ASSERT_EQ(widens.has_value(), c.follows_widens);
    if (grids) {
      EXPECT_EQ(*grids, after.find(kGridOpen) != std::string::npos);
    }
    if (widens) {
      EXPECT_EQ(*widens, codeset::Scope::MayWiden(after));
    }
  }
  // A fact of bytes of another length is no fact of these.
  auto doc = ParseBytes(plain);
  ASSERT_TRUE(doc);
  doc->SetGridsIn(plain.size() + 1, false);
  doc->SetMayWidenIn(plain.size() + 1, false);
  EXPECT_FALSE(doc->GridsIn(plain.size()));
  EXPECT_FALSE(doc->MayWidenIn(plain.size()));

  // A write whose page was read through its tree reads back from the tree
  // as from the bytes.
  const std::string page =
      "<!DOCTYPE html>\n<html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"title\": \"h1\"}</script></head>\n<body>\n<h1>old</h1>\n" +
      filler + "</body></html>\n";
  WriteOptions o;
  o.before_change = [&](Document& tree) { ASSERT_TRUE(ReadGuardDocument(page, tree)); };
  auto written = WriteDocument(page, *ParseStrict(R"({"title":"new <table grid> here"})"), "", nullptr, o);
  ASSERT_TRUE(written && written->Tree);
  EXPECT_EQ(written->Tree->GridsIn(written->HTML.size()), std::optional<bool>(false));
  EXPECT_EQ(written->Tree->MayWidenIn(written->HTML.size()), std::optional<bool>(false));
  auto from_tree = ReadDocument(written->HTML, {}, *written->Tree);
  auto from_bytes = ReadDocument(written->HTML);
  ASSERT_TRUE(from_tree && from_bytes);
  EXPECT_TRUE(from_tree->Data == from_bytes->Data);
  EXPECT_TRUE(from_tree->Data == *ParseStrict(R"({"title":"new <table grid> here"})"));
}

}  // namespace
}  // namespace fernwick::dataapi
