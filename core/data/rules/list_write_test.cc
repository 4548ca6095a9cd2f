// List write-back: rows kept, moved, cloned and removed in one pass, rows
// matched to items by their field keys, and the code of moved rows.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/test_values.h"
#include "core/data/rules/write_document.h"

namespace fernwick::dataapi {
namespace {

std::string Rules(std::string_view rules) {
  return "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">" + std::string(rules) +
         "</script>";
}

// The values of every `id` attribute in the page, in order (as written by
// the renderer or as in the source).
std::vector<std::string> ListWriteIds(const std::string& page) {
  std::vector<std::string> out;
  for (size_t at = page.find(" id="); at != std::string::npos; at = page.find(" id=", at + 1)) {
    size_t from = at + 4;
    if (page[from] == '"') ++from;
    size_t to = page.find_first_of("\" >", from);
    out.push_back(page.substr(from, to - from));
  }
  return out;
}

// A list of rows that carry a handler, a listener and a script link, each
// row with its own id; rows is a list of (id, text).
std::string RowPage(const std::vector<std::pair<std::string, std::string>>& rows, std::string_view after = "") {
  std::string page = "<!doctype html>\n<html><head><title>L</title>" +
                     Rules(R"j({"todos": ["#list li", {"text": ".t"}]})j") + "</head>\n<body>\n<ul id=list>\n";
  for (const auto& [id, text] : rows) {
    page += fmt::format(
        "  <li id={}><span class=t>{}</span> <button onclick=\"del(this)\">x</button>"
        " <i x-on:click=\"edit($el)\">e</i> <a href='javascript:void(0)'>go</a></li>\n",
        id, text);
  }
  page += std::string(after) + "</ul>\n<p id=foot>Footer   kept</p>\n</body></html>\n";
  return page;
}

std::string Todos(const std::vector<std::string>& texts) {
  std::string out = R"j({"todos":[)j";
  for (size_t i = 0; i < texts.size(); ++i) out += fmt::format("{}{{\"text\":\"{}\"}}", i ? "," : "", texts[i]);
  return out + "]}";
}

TEST(ListWrite, RowsAreKeptMovedClonedAndRemoved) {
  const std::vector<std::pair<std::string, std::string>> abcd = {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> data;
    std::vector<std::string> ids;  // the ids in the page after the write (title and footer aside)
  };
  const Case cases[] = {
      {"reversal", abcd, {"D", "C", "B", "A"}, {"d", "c", "b", "a"}},
      {"rotation", abcd, {"B", "C", "D", "A"}, {"b", "c", "d", "a"}},
      {"swap of the ends", abcd, {"D", "B", "C", "A"}, {"d", "b", "c", "a"}},
      {"unchanged", abcd, {"A", "B", "C", "D"}, {"a", "b", "c", "d"}},
      {"shrink and move", abcd, {"C", "A"}, {"c", "a"}},
      // Items without a row of their value take the rows left over, in order.
      {"rewrite and move", abcd, {"D", "X", "A", "Y"}, {"d", "b", "a", "c"}},
      // New rows are clones without ids, so only kept rows show one.
      {"grow and move", abcd, {"D", "X", "A", "Y", "B", "C"}, {"d", "a", "b", "c"}},
      {"empty", abcd, {}, {}},
      // Equal rows: the unique row is found by its key, the equal ones are
      // aligned in order (the nearest by position wins).
      {"duplicates", {{"a", "A"}, {"b", "A"}, {"c", "B"}}, {"B", "A"}, {"c", "b"}},
      {"duplicates kept", {{"a", "A"}, {"b", "A"}, {"c", "B"}}, {"A", "B", "A"}, {"a", "c", "b"}},
      {"one row", {{"a", "A"}}, {"A", "A"}, {"a"}},
  };
  for (const Case& c : cases) {
    const std::string page = RowPage(c.rows);
    auto got = WriteDocument(page, J(Todos(c.data)));
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_TRUE(got->Spliced) << c.name;
    EXPECT_EQ(Read(got->HTML), Todos(c.data)) << c.name;
    std::vector<std::string> ids = ListWriteIds(got->HTML);
    ASSERT_GE(ids.size(), 2u) << c.name;
    EXPECT_EQ(ids.front(), "list") << c.name;
    EXPECT_EQ(ids.back(), "foot") << c.name;
    ids.pop_back();
    ids.erase(ids.begin());
    EXPECT_EQ(ids, c.ids) << c.name;
    // Only the list changed: everything before it and after it is as it was.
    const size_t list = page.find("<ul id=list>"), end = page.find("</ul>") + 5;
    EXPECT_TRUE(got->HTML.starts_with(page.substr(0, list))) << c.name;
    EXPECT_TRUE(got->HTML.ends_with(page.substr(end))) << c.name;
    // Every row carries its handlers, moved or cloned.
    size_t rows = 0, handlers = 0;
    for (size_t at = got->HTML.find("<li"); at != std::string::npos; at = got->HTML.find("<li", at + 1)) ++rows;
    for (size_t at = got->HTML.find("onclick=\"del(this)\""); at != std::string::npos;
         at = got->HTML.find("onclick=\"del(this)\"", at + 1)) {
      ++handlers;
    }
    EXPECT_EQ(rows, c.data.size()) << c.name;
    EXPECT_EQ(handlers, c.data.size()) << c.name;
  }
}

TEST(ListWrite, MovedRowsKeepTheTextBetweenRowsInPlace) {
  // The text between rows stays where it was: a row put before another
  // stands right before it, after the white space that precedes that row.
  const std::string page = "<html><body>" + Rules(R"j({"r": ["#l li", "."]})j") +
                           "<ul id=l>\n <li id=a>a</li>\n <li id=b>b</li>\n <li id=c>c</li>\n</ul></body></html>";
  struct Case {
    std::string data, list;
  };
  const Case cases[] = {
      {R"j({"r":["c","b","a"]})j",
       "<ul id=\"l\">\n <li id=\"c\">c</li><li id=\"b\">b</li><li id=\"a\">a</li>\n \n \n</ul>"},
      {R"j({"r":["b","c","a"]})j",
       "<ul id=\"l\">\n <li id=\"b\">b</li><li id=\"c\">c</li><li id=\"a\">a</li>\n \n \n</ul>"},
      {R"j({"r":["a","c","b"]})j",
       "<ul id=\"l\">\n <li id=\"a\">a</li>\n <li id=\"c\">c</li><li id=\"b\">b</li>\n \n</ul>"},
      // A new row (a clone of the first row without its id) goes last.
      {R"j({"r":["c","a","b","d"]})j",
       "<ul id=\"l\">\n <li id=\"c\">c</li><li id=\"a\">a</li>\n <li id=\"b\">b</li>\n \n<li>d</li></ul>"},
  };
  for (const Case& c : cases) {
    auto got = WriteDocument(page, J(c.data));
    ASSERT_TRUE(got.has_value()) << c.data << ": " << got.error().message();
    const size_t from = got->HTML.find("<ul"), to = got->HTML.find("</ul>") + 5;
    EXPECT_EQ(got->HTML.substr(from, to - from), c.list) << c.data;
    EXPECT_EQ(Read(got->HTML), c.data);
  }
}

TEST(ListWrite, RowsArePutBeforeWhatFollowsTheRun) {
  // Rows followed by another element of the same parent: new and moved rows
  // stand before it.
  const std::string page = "<html><body>" + Rules(R"j({"r": ["#l p.r", "."]})j") +
                           "<div id=l><h2>t</h2><p class=r>a</p><p class=r>b</p><span>end</span></div></body></html>";
  auto got = WriteDocument(page, J(R"j({"r":["b","x","a"]})j"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(got->HTML.find("<div id=\"l\"><h2>t</h2><p class=\"r\">b</p><p class=\"r\">x</p><p class=\"r\">a</p>"
                           "<span>end</span></div>"),
            std::string::npos)
      << got->HTML;
  // A list without rows grows from the parent's first element on, before a
  // hidden template.
  const std::string empty = "<html><body>" + Rules(R"j({"r": ["#l li", "."]})j") +
                            "<ul id=l><li cms-template hidden>t</li><li no-data>ui</li></ul></body></html>";
  auto grown = WriteDocument(empty, J(R"j({"r":["x","y"]})j"));
  ASSERT_TRUE(grown.has_value()) << grown.error().message();
  EXPECT_NE(grown->HTML.find("<ul id=\"l\"><li>x</li><li>y</li><li cms-template=\"\" hidden=\"\">t</li>"),
            std::string::npos)
      << grown->HTML;
  EXPECT_EQ(Read(grown->HTML), R"j({"r":["x","y"]})j");
}

TEST(ListWrite, RowsMatchByEveryFieldsValue) {
  // Texts with quotes, backslashes and letters outside ASCII, and numbers
  // beside texts, are matched as the data holds them: a reversal moves the
  // rows (their ids come along) and clones none.
  const std::string page = "<html><body>" + Rules(R"j({"r": ["#l li", {"a": ".a", "b": ".b"}]})j") +
                           "<ul id=l>"
                           "<li id=r1><i class=a>x\"y</i><i class=b>\\</i></li>"
                           "<li id=r2><i class=a>\xc3\xa9t\xc3\xa9</i><i class=b>1</i></li>"
                           "<li id=r3><i class=a>x</i><i class=b>\"y\\</i></li>"
                           "<li id=r4><i class=a>xay</i><i class=b></i></li>"
                           "</ul></body></html>";
  const std::string data =
      R"j({"r":[{"a":"xay","b":""},{"a":"x","b":"\"y\\"},{"a":"été","b":"1"},{"a":"x\"y","b":"\\"}]})j";
  auto got = WriteDocument(page, J(data));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(Read(got->HTML), data);
  EXPECT_EQ(ListWriteIds(got->HTML), (std::vector<std::string>{"l", "r4", "r3", "r2", "r1"}));
}

TEST(ListWrite, MovedRowsAndCodeInTheSameWrite) {
  // Rows moved first and an attribute written after them: the write is
  // judged on the code of the whole list as it was.
  const std::string page = "<html><body>" + Rules(R"j({"todos": ["#list li", {"t": ".t", "id": "@data-id"}],
                                                       "q": "#box@quarl", "n": "#box@title"})j") +
                           "<ul id=list>"
                           "<li data-id=a><span class=t>A</span><button onclick=\"del(this)\">x</button></li>"
                           "<li data-id=b><span class=t>B</span><button onclick=\"del(this)\">x</button></li>"
                           "</ul><div id=box title=old><span text=\"count\">1</span></div></body></html>";
  struct Case {
    std::string data;
    std::vector<std::string> refused;  // targets; empty when the write goes through
  };
  const Case cases[] = {
      {R"j({"todos":[{"t":"B","id":"b"},{"t":"A","id":"a"}],"n":"new"})j", {}},
      {R"j({"todos":[{"t":"B","id":"x"},{"t":"A","id":"a"}]})j", {}},
      {R"j({"todos":[{"t":"B","id":"b"},{"t":"A","id":"a"},{"t":"C","id":"c"}]})j", {}},
      // Writing the quarl attribute makes the span's text attribute code.
      {R"j({"todos":[{"t":"B","id":"b"},{"t":"A","id":"a"}],"q":"on"})j", {"<div#box>", "<span>"}},
  };
  for (const Case& c : cases) {
    WriteDetails details;
    auto got = WriteDocument(page, J(c.data), "", &details);
    if (c.refused.empty()) {
      ASSERT_TRUE(got.has_value()) << c.data << ": " << got.error().message();
      EXPECT_TRUE(got->Spliced) << c.data;
      EXPECT_EQ(Read(got->HTML).substr(0, 10), R"j({"todos":[)j") << c.data;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.data;
    std::vector<std::string> targets;
    for (const Refusal& r : details.refusals) {
      targets.push_back(r.target);
      EXPECT_EQ(r.reason, kCodeChangeReason);
    }
    EXPECT_EQ(targets, c.refused) << c.data;
  }
}

}  // namespace
}  // namespace fernwick::dataapi
