// Writes on interactive pages and pages with unclosed elements: code judged
// as a set, bytes outside the written range kept, the document node.
#include "core/data/rules/splice.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/test_values.h"
#include "core/data/rules/write_document.h"
#include "core/data/rules/writer.h"

namespace fernwick::dataapi {
namespace {

// Every byte outside the result's edits is the page's own.
void ExpectOnlyEdited(const std::string& page, const WriteResult& got) {
  std::string rebuilt;
  size_t at = 0;
  for (const SpliceEdit& e : got.Edits) {
    ASSERT_LE(at, e.start);
    ASSERT_LE(e.start, e.end);
    ASSERT_LE(e.end, page.size());
    rebuilt.append(page, at, e.start - at).append(e.text);
    at = e.end;
  }
  rebuilt.append(page, at);
  EXPECT_EQ(rebuilt, got.HTML);
}

std::string SpliceRules(std::string_view rules) {
  return "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">" + std::string(rules) +
         "</script>";
}

// A list whose rows carry handlers of three kinds.
std::string InteractivePage() {
  return "<!doctype html>\n<html><head><title>Todo</title>" +
         SpliceRules(R"j({"todos": ["#list li", {"text": ".t", "id": "@data-id"}]})j") +
         "</head>\n<body>\n<ul id=list>\n"
         "  <li data-id=a><span class=t>Milk</span> <button onclick=\"del(this)\">x</button>"
         " <i x-on:click=\"edit($el)\">e</i> <a href='javascript:void(0)'>go</a></li>\n"
         "  <li data-id=b><span class=t>Eggs</span> <button onclick=\"del(this)\">x</button>"
         " <i x-on:click=\"edit($el)\">e</i> <a href='javascript:void(0)'>go</a></li>\n"
         "  <li data-id=c><span class=t>Tea</span> <button onclick=\"del(this)\">x</button>"
         " <i x-on:click=\"edit($el)\">e</i> <a href='javascript:void(0)'>go</a></li>\n"
         "</ul>\n<p>Footer   kept  'as is'</p>\n</body></html>\n";
}

TEST(CodeAsASet, ListsOfRowsWithHandlersGrowShrinkAndReorder) {
  const std::string page = InteractivePage();
  const std::string cases[] = {
      R"j([{"text":"Milk","id":"a"},{"text":"Eggs","id":"b"},{"text":"Tea","id":"c"},{"text":"Jam","id":"d"}])j",
      R"j([{"text":"Milk","id":"a"},{"text":"Tea","id":"c"}])j",
      R"j([{"text":"Tea","id":"c"},{"text":"Milk","id":"a"},{"text":"Eggs","id":"b"}])j",
      "[]",
  };
  for (const std::string& todos : cases) {
    auto got = WriteDocument(page, J(R"j({"todos":)j" + todos + "}"));
    ASSERT_TRUE(got.has_value()) << todos << ": " << got.error().message();
    EXPECT_TRUE(got->Spliced) << todos;
    ExpectOnlyEdited(page, *got);
    EXPECT_EQ(Read(got->HTML), R"j({"todos":)j" + todos + "}") << todos;
    // Only the list changed.
    EXPECT_NE(got->HTML.find("<p>Footer   kept  'as is'</p>"), std::string::npos);
    EXPECT_TRUE(got->HTML.starts_with("<!doctype html>\n<html><head><title>Todo</title>"));
  }
}

TEST(CodeAsASet, PutBackOfRemovedRowsRestoresThem) {
  const std::string page = InteractivePage();
  const std::string all = R"j({"todos":[{"text":"Milk","id":"a"},{"text":"Eggs","id":"b"},{"text":"Tea","id":"c"}]})j";
  auto shrunk = WriteDocument(page, J(R"j({"todos":[{"text":"Tea","id":"c"}]})j"));
  ASSERT_TRUE(shrunk.has_value()) << shrunk.error().message();
  auto back = WriteDocument(shrunk->HTML, J(all));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(Read(back->HTML), all);
  // The restored rows carry the handlers of the row they were cloned from.
  size_t buttons = 0;
  for (size_t at = back->HTML.find("onclick=\"del(this)\""); at != std::string::npos;
       at = back->HTML.find("onclick=\"del(this)\"", at + 1)) {
    ++buttons;
  }
  EXPECT_EQ(buttons, 3u);
}

TEST(CodeAsASet, NewCodeIsRefusedNamingTheElement) {
  // Writing a quarl attribute makes the span's text attribute code.
  const std::string page = "<html><body>" + SpliceRules(R"j({"q": "#box@quarl", "t": "#box .x"})j") +
                           "<div id=box><span class=x text=\"count\">1</span></div></body></html>";
  WriteDetails details;
  auto got = WriteDocument(page, J(R"j({"q":"on"})j"), "", &details);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), kWriteRefused);
  ASSERT_EQ(details.refusals.size(), 2u);
  EXPECT_EQ(details.refusals[0], (Refusal{"<div#box>", std::string(kCodeChangeReason)}));
  EXPECT_EQ(details.refusals[1], (Refusal{"<span>", std::string(kCodeChangeReason)}));
  // Content writes on the same page pass.
  auto text = WriteDocument(page, J(R"j({"t":"2"})j"));
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_NE(text->HTML.find("<span class=\"x\" text=\"count\">2</span>"), std::string::npos) << text->HTML;
}

// What the page's own code makes code: a script that mounts Quarl makes the
// whole page a Quarl scope, and `.exec` references make attributes of their
// names code; a write may not set such attributes, while lists whose rows
// carry them still grow and shrink.
TEST(CodeAsASet, QuarlMountAndExecNamesAreCode) {
  auto page = [](std::string_view script, std::string_view rules) {
    return "<html><head><script>" + std::string(script) + "</script>" + SpliceRules(rules) +
           "</head><body><p id=p show=\"a\" foo=\"b\">x</p><ul id=list>"
           "<li data-id=a><span class=t>Milk</span><button run=\"save(this)\">s</button></li>"
           "<li data-id=b><span class=t>Eggs</span><button run=\"save(this)\">s</button></li></ul></body></html>";
  };
  struct Case {
    std::string script, rules, data, refused;  // refused: "" when the write goes through
  };
  const Case cases[] = {
      {"Quarl.mount(document.body)", R"j({"v":"#p@show"})j", R"j({"v":"alert(1)"})j",
       "attribute \"show\" can run script"},
      {"go()", R"j({"v":"#p@show"})j", R"j({"v":"alert(1)"})j", ""},
      {"el.exec.foo()", R"j({"v":"#p@foo"})j", R"j({"v":"alert(1)"})j", "attribute \"foo\" can run script"},
      {"el.execute.foo()", R"j({"v":"#p@foo"})j", R"j({"v":"alert(1)"})j", ""},  // not an .exec reference
      {"el.exec['foo']", R"j({"v":"#p@FOO"})j", R"j({"v":"alert(1)"})j", "attribute \"foo\" can run script"},
      {"el.exec.foo()", R"j({"v":"#p@title"})j", R"j({"v":"el.exec.bar()"})j", ""},
      {"el.exec.run()", R"j({"v":"#list li:first-child button@run"})j", R"j({"v":"drop()"})j",
       "attribute \"run\" can run script"},
  };
  for (const Case& c : cases) {
    WriteDetails details;
    auto got = WriteDocumentWithRules(page(c.script, "{}"), J(c.data), J(c.rules), &details);
    if (c.refused.empty()) {
      EXPECT_TRUE(got.has_value()) << c.script << " " << c.rules << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.script << " " << c.rules;
    ASSERT_EQ(details.refusals.size(), 1u) << c.script;
    EXPECT_EQ(details.refusals[0].reason, c.refused) << c.script;
  }
  // A reference spelled with a character reference is found too.
  WriteDetails spelled;
  auto got = WriteDocumentWithRules(
      "<html><body>" + SpliceRules("{}") + "<p id=p foo=b onclick=\"el.&#101;xec.foo()\">x</p></body></html>",
      J(R"j({"v":"c"})j"), J(R"j({"v":"#p@foo"})j"), &spelled);
  ASSERT_FALSE(got.has_value());
  ASSERT_EQ(spelled.refusals.size(), 1u);
  EXPECT_EQ(spelled.refusals[0].reason, "attribute \"foo\" can run script");
  // Code that widens the page's code after a field write's target still
  // counts: such a write is not judged on a tree cut short at its target.
  for (const char* script : {"Quarl.mount(document.body)", "el.exec.show()"}) {
    WriteDetails later;
    auto late = WriteDocumentWithRules("<!DOCTYPE html><html><head></head><body><p id=p show=a>x</p><div>" +
                                           std::string(500, 'y') + "</div><script>" + script +
                                           "</script></body></html>",
                                       J(R"j({"v":"alert(1)"})j"), J(R"j({"v":"#p@show"})j"), &later);
    ASSERT_FALSE(late.has_value()) << script;
    ASSERT_EQ(later.refusals.size(), 1u) << script;
    EXPECT_EQ(later.refusals[0].reason, "attribute \"show\" can run script") << script;
  }
  // Rows that carry code reached through .exec are cloned and removed freely.
  const std::string rules = R"j({"todos": ["#list li", {"text": ".t", "id": "@data-id"}]})j";
  const std::string todos[] = {
      R"j({"todos":[{"text":"Milk","id":"a"},{"text":"Eggs","id":"b"},{"text":"Tea","id":"c"}]})j",
      R"j({"todos":[{"text":"Eggs","id":"b"}]})j",
  };
  for (const std::string& data : todos) {
    auto got = WriteDocument(page("el.exec.run(); Quarl.mount(document.body)", rules), J(data));
    ASSERT_TRUE(got.has_value()) << data << ": " << got.error().message();
    EXPECT_EQ(Read(got->HTML), data);
  }
}

TEST(Splice, UnclosedElementsEndAtTheNextTag) {
  struct Case {
    std::string name, page, data, want;
  };
  const std::string head = "<!DOCTYPE html><title>t</title>";
  const Case cases[] = {
      {"p", head + SpliceRules(R"j({"x":"#x","y":"#y"})j") + "<p id=x>Hello<p id=y>World\n<!-- tail -->",
       R"j({"x":"Bye"})j", head + SpliceRules(R"j({"x":"#x","y":"#y"})j") + "<p id=\"x\">Bye</p><p id=y>World\n<!-- tail -->"},
      {"p last", head + SpliceRules(R"j({"x":"#x","y":"#y"})j") + "<p id=x>Hello<p id=y>World\n<!-- tail -->",
       // The comment stands inside the open paragraph, so the text write replaces it.
       R"j({"y":"Earth"})j", head + SpliceRules(R"j({"x":"#x","y":"#y"})j") + "<p id=x>Hello<p id=\"y\">Earth</p>"},
      {"td", head + SpliceRules(R"j({"b":"#b"})j") + "<table><tr><td id=a>a<td id=b>b<td id=c>c</table>\n",
       R"j({"b":"B"})j", head + SpliceRules(R"j({"b":"#b"})j") + "<table><tr><td id=a>a<td id=\"b\">B</td><td id=c>c</table>\n"},
      {"li", head + SpliceRules(R"j({"items":["ul li","."]})j") + "<ul>\n <li>one\n <li>two\n</ul>\n",
       R"j({"items":["one","2"]})j", head + SpliceRules(R"j({"items":["ul li","."]})j") + "<ul>\n <li>one\n <li>2</li></ul>\n"},
  };
  for (const Case& c : cases) {
    auto got = WriteDocument(c.page, J(c.data));
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_TRUE(got->Spliced) << c.name;
    EXPECT_EQ(got->HTML, c.want) << c.name;
    ExpectOnlyEdited(c.page, *got);
  }
}

TEST(Splice, BytesTheParserMovesAreNotSpliced) {
  // Table text is moved in front of the table, so the table's bytes hold
  // more than the table: the page is rendered whole, and reads back right.
  const std::string page = "<html><body>" + SpliceRules(R"j({"b":"#b"})j") +
                           "<table id=t>stray<tr><td id=b>b</td></tr></table></body></html>";
  auto got = WriteDocument(page, J(R"j({"b":"B"})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Spliced);  // the cell itself is clean
  EXPECT_EQ(Read(got->HTML), R"j({"b":"B"})j");
  EXPECT_NE(got->HTML.find("stray"), std::string::npos);

  // A row list in such a table: the region is the table, which is not clean.
  const std::string rows = "<html><body>" + SpliceRules(R"j({"r":["#t td","."]})j") +
                           "<table id=t>stray<tr><td>a</td></tr></table></body></html>";
  auto grown = WriteDocument(rows, J(R"j({"r":["a","b"]})j"));
  ASSERT_TRUE(grown.has_value()) << grown.error().message();
  EXPECT_EQ(Read(grown->HTML), R"j({"r":["a","b"]})j");
  EXPECT_NE(grown->HTML.find("stray"), std::string::npos);

  // A formatting element left open before the written element.
  const std::string open = "<html><body>" + SpliceRules(R"j({"r":["#l li","."]})j") +
                           "<p><b>bold</p><ul id=l><li>a</li></ul></body></html>";
  auto more = WriteDocument(open, J(R"j({"r":["a","b"]})j"));
  ASSERT_TRUE(more.has_value()) << more.error().message();
  EXPECT_FALSE(more->Spliced);
  EXPECT_EQ(Read(more->HTML), R"j({"r":["a","b"]})j");
}

TEST(Splice, TextWriteToTheDocumentIsRefused) {
  const std::string page = "<html><body><p>Hello</p></body></html>";
  WriteDetails details;
  auto got = WriteDocumentWithRules(page, J(R"j({"a":"x"})j"), J(R"j({"a":"."})j"), &details);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), kWriteRefused);
  ASSERT_EQ(details.refusals.size(), 1u);
  EXPECT_EQ(details.refusals[0].reason, kDocumentTextReason);
}

TEST(Splice, LongUnmatchedListsAreMatchedByPosition) {
  std::string page = "<html><body>" + SpliceRules(R"j({"r":["#l li","."]})j") + "<ul id=l>";
  std::string data = R"j({"r":[)j";
  for (int i = 0; i < 1000; ++i) page += fmt::format("<li>old {}</li>", i);
  for (int i = 0; i < 1100; ++i) data += fmt::format("{}\"new {}\"", i ? "," : "", i);
  page += "</ul></body></html>";
  data += "]}";
  auto got = WriteDocument(page, J(data));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->Notes.size(), 1u);
  EXPECT_NE(got->Notes[0].find("matched by position"), std::string::npos) << got->Notes[0];
  EXPECT_EQ(Read(got->HTML), data);
}

}  // namespace
}  // namespace fernwick::dataapi
