#include "core/data/rules/changed_read.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/rules/read_document.h"
#include "core/data/rules/test_values.h"

namespace fernwick::dataapi {
namespace {

constexpr std::string_view kRules =
    R"({"title": "h1", "todos": ["#todos li", {"id": "@data-id", "text": ".", "tags": ["span.tag", "."]}]})";

std::string Page(std::string_view rules, std::string_view items, std::string_view head_extra = "") {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>T</title>\n";
  out += "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">";
  out += rules;
  out += "</script>\n";
  out += head_extra;
  out += "</head>\n<body class=\"b\">\n<h1>Board</h1>\n<main><ul id=\"todos\">\n";
  out += items;
  out += "</ul></main>\n<footer>f</footer>\n</body></html>\n";
  return out;
}

std::string Items(int n, int edited = -1) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "  <li data-id=\"" + std::to_string(i) + "\">" + (i == edited ? "edited " : "") + "task " +
           std::to_string(i) + " <span class=\"tag\">t" + std::to_string(i % 3) + "</span></li>\n";
  }
  return out;
}

// Reads after from before through the record; the answer, when there is
// one, must equal the whole read of after.
std::optional<ListChange> Changed(const std::string& before, const std::string& after) {
  auto read = ReadGuardDocumentRecorded(before);
  EXPECT_TRUE(read.has_value());
  if (!read || read->record == nullptr) return std::nullopt;
  auto changed = ReadChangedList(*read->record, before, read->read.result.Data, after);
  if (changed) {
    auto whole = ReadGuardDocument(after);
    EXPECT_TRUE(whole.has_value());
    if (whole) {
      EXPECT_EQ(Json(changed->data), Json(whole->result.Data));
    }
  }
  return changed;
}

TEST(ChangedRead, ItemEditsAreReadFromTheChangedItemsAlone) {
  const std::string base = Page(kRules, Items(40));
  struct Case {
    const char* name;
    std::string after;
    size_t at, removed, added;
  };
  const Case cases[] = {
      {"edit", Page(kRules, Items(40, 7)), 7, 1, 1},
      {"edit first", Page(kRules, Items(40, 0)), 0, 1, 1},
      {"edit last", Page(kRules, Items(40, 39)), 39, 1, 1},
      {"add at the end", Page(kRules, Items(40) + "<li data-id=\"new\">new</li>"), 40, 0, 1},
      {"remove the last", Page(kRules, Items(39)), 39, 1, 0},
      {"insert two", Replace(base, "  <li data-id=\"5\">", "<li data-id=\"a\">a</li><li data-id=\"b\">b</li>  <li data-id=\"5\">"), 5, 0, 2},
      {"attribute", Replace(base, "<li data-id=\"12\">", "<li data-id=\"twelve\">"), 12, 1, 1},
      {"white space between items", Replace(base, "</li>\n  <li data-id=\"20\">", "</li>\n\n  <li data-id=\"20\">"), 20, 0, 0},
      {"markup inside an item", Replace(base, "task 3 ", "<b>task</b> <em>3</em> "), 3, 1, 1},
  };
  for (const Case& c : cases) {
    auto got = Changed(base, c.after);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->key, "todos") << c.name;
    EXPECT_EQ(got->at, c.at) << c.name;
    EXPECT_EQ(got->removed, c.removed) << c.name;
    EXPECT_EQ(got->added, c.added) << c.name;
  }
}

TEST(ChangedRead, ChangesItCannotBeSureOfAreLeftToAWholeRead) {
  const std::string base = Page(kRules, Items(10));
  struct Case {
    const char* name;
    std::string before, after;
  };
  const Case cases[] = {
      {"outside the list", base, Replace(base, "<h1>Board</h1>", "<h1>Board 2</h1>")},
      {"an item left open", base, Replace(base, "<li data-id=\"4\">task 4", "<li data-id=\"4\">task 4<li data-id=\"x\">x")},
      {"an unclosed formatting element", base, Replace(base, "task 4 ", "<b>task 4 ")},
      {"an unfinished comment", base, Replace(base, "task 9 ", "<!-- task 9 ")},
      {"a script", base, Replace(base, "task 4 ", "<script>1</script>")},
      {"another rule's match", base, Replace(base, "task 4 ", "<h1>x</h1>")},
      {"a non-item element", base, Replace(base, "  <li data-id=\"3\">", "<p>p</p>  <li data-id=\"3\">")},
      {"a nested match", base, Replace(base, "task 2 ", "<ul><li>in</li></ul>")},
      {"a grid", base, Replace(base, "task 2 ", "&lt;<!--<table grid-->")},
      {"the container's tag", base, Replace(base, "<ul id=\"todos\">", "<ul id=\"todos\" class=\"x\">")},
      {"a selector counting siblings", Page(R"({"todos": ["#todos li:first-child", "."]})", Items(10)),
       Page(R"({"todos": ["#todos li:first-child", "."]})", Items(10, 3))},
      {"two lists", Page(R"({"a": ["#todos li", "."], "b": ["footer", "."]})", Items(10)),
       Page(R"({"a": ["#todos li", "."], "b": ["footer", "."]})", Items(10, 3))},
      {"a rule reading the whole page", Page(R"({"all": ".", "todos": ["#todos li", "."]})", Items(10)),
       Page(R"({"all": ".", "todos": ["#todos li", "."]})", Items(10, 3))},
      {"a rule reading the container", Page(R"({"n": "main", "todos": ["#todos li", "."]})", Items(10)),
       Page(R"({"n": "main", "todos": ["#todos li", "."]})", Items(10, 3))},
      {"items without end tags", Page(kRules, "<li data-id=\"1\">a\n"), Page(kRules, "<li data-id=\"1\">b\n")},
      {"a void item", Page(R"({"todos": ["#todos > *", "@value"]})", Items(10)),
       Page(R"({"todos": ["#todos > *", "@value"]})", Items(10) + "<input value=\"v\">")},
  };
  for (const Case& c : cases) EXPECT_FALSE(Changed(c.before, c.after).has_value()) << c.name;
}

// Saves one after another, each read through the record the read before it
// left (or read whole when it left none), always equal to a whole read.
TEST(ChangedRead, AChainOfSavesReadsAsWholeReadsDo) {
  const char* snippets[] = {
      "<li data-id=\"n\">new <span class=\"tag\">x</span></li>", "<li>plain</li>", "<li data-id=\"u\">open",
      "</li>", "<b>", "</b>", "<!-- c -->", "<!--", "<em>e</em>", "&amp;", "x", "\n", "<li data-id=\"q\"></li>",
      "<span class=\"tag\">s</span>", "<h1>h</h1>", "</ul>", "<ul>", "<br>", "\">", "<li data-id=\"7\">dup</li>",
  };
  std::mt19937 rng(20261217);
  std::string page = Page(kRules, Items(30));
  auto read = ReadGuardDocumentRecorded(page);
  ASSERT_TRUE(read.has_value());
  std::shared_ptr<const ListRecord> record = read->record;
  Value data = read->read.result.Data;
  int changed = 0;
  for (int step = 0; step < 400; ++step) {
    std::string next = page;
    const int edits = 1 + static_cast<int>(rng() % 2);
    for (int e = 0; e < edits; ++e) {
      size_t at = next.size() / 3 + rng() % (next.size() / 2);
      const size_t li = next.find("<li", at);
      switch (rng() % 4) {
        case 0:  // anything anywhere
          next.insert(at, snippets[rng() % std::size(snippets)]);
          break;
        case 1:  // a new item
          if (li != std::string::npos) next.insert(li, snippets[rng() % 2]);
          break;
        case 2:  // an item taken out
          if (size_t end = li == std::string::npos ? li : next.find("</li>", li); end != std::string::npos) {
            next.erase(li, end + 5 - li);
          }
          break;
        default:  // a letter typed into an item's text, or one taken out
          if (li != std::string::npos) {
            at = next.find('>', li) + 1;
            if (rng() % 2) {
              next.insert(at, std::string(1, static_cast<char>('a' + rng() % 26)));
            } else if (next[at] != '<') {
              next.erase(at, 1);
            }
          }
          break;
      }
    }
    auto whole = ReadGuardDocumentRecorded(next);
    std::optional<ListChange> got;
    if (record != nullptr) got = ReadChangedList(*record, page, data, next);
    if (got) {
      ++changed;
      ASSERT_TRUE(whole.has_value()) << next;
      ASSERT_EQ(Json(got->data), Json(whole->read.result.Data)) << "step " << step << "\n" << next;
      record = got->record;
      data = got->data;
    } else if (whole) {
      record = whole->record;
      data = whole->read.result.Data;
    } else {
      continue;  // unreadable: the next save is judged against the last readable one
    }
    page = std::move(next);
    // Now and then the page is put back in order, so that the chain goes on.
    if (step % 10 == 9) {
      page = Page(kRules, Items(30, step % 30));
      auto fresh = ReadGuardDocumentRecorded(page);
      ASSERT_TRUE(fresh.has_value());
      record = fresh->record;
      data = fresh->read.result.Data;
    }
  }
  EXPECT_GT(changed, 100);
}

}  // namespace
}  // namespace fernwick::dataapi
