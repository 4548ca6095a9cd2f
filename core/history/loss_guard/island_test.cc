#include "core/history/loss_guard/island.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/test_values.h"
#include "lib/base/file_util.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Value;

std::string Json(const Value& v) { return dataapi::Marshal(v).value_or("<unwritable>"); }

constexpr std::string_view kRules =
    R"(<script type="application/json" data-rules-name="api" data-rules-version="1">{"title": "h1", "todos": ["#todos li", {"id": "@data-id", "text": "."}]}</script>)";

std::string ListPage(std::string_view title, std::string_view items, std::string_view rules = kRules) {
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n" + std::string(rules) + "\n</head>\n<body>\n<h1>" +
         std::string(title) + "</h1>\n<ul id=\"todos\">\n" + std::string(items) + "</ul>\n</body></html>\n";
}

constexpr std::string_view kItems = "  <li data-id=\"1\">Milk</li>\n  <li data-id=\"2\">Bread</li>\n";

// A block-editor page with its live page tag; rev "" leaves out data-rev.
std::string YjsPage(std::string_view rev) {
  std::string article = "<article data-blockeditor";
  if (!rev.empty()) article += " data-rev=\"" + std::string(rev) + "\"";
  article += "><p>hi</p></article>\n";
  return "<!doctype html>\n<html><head><title>t</title></head>\n<body>\n"
         "<script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">{\"v\":1,\"y\":{\"doc\":\"AAE=\"}}"
         "</script>\n" +
         article + "</body></html>\n";
}

std::string SheetPage() {
  const char* root = std::getenv("FW_SOURCE_DIR");
  auto page = base::ReadFile(std::string(root ? root : ".") + "/core/data/rules/testdata/sheet_page.html");
  EXPECT_TRUE(page.has_value());
  return page.value_or("");
}

TEST(ExtractIsland, IslandsOfPages) {
  auto got = ExtractIsland(ListPage("Groceries", kItems));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(Json(**got),
            R"({"api":{"title":"Groceries","todos":[{"id":"1","text":"Milk"},{"id":"2","text":"Bread"}]},"@form":"stored"})");

  // Sheets are declared under "@codecs", between the data and the form.
  got = ExtractIsland(SheetPage());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->object().Keys(), (std::vector<std::string>{"api", "@codecs", "@form"}));
  EXPECT_EQ(Json(*(*got)->object().Get("@codecs")), R"({"api":{"sheets":"sheet"}})");

  // No rules tag, or rules under another name: no island and no error.
  for (const std::string& page : {std::string("<p>plain</p>"), ListPage("x", kItems, "")}) {
    got = ExtractIsland(page);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
  }
  // Rules that do not parse are an error.
  got = ExtractIsland(ListPage("x", kItems,
                               R"(<script type="application/json" data-rules-name="api">{"title": </script>)"));
  EXPECT_FALSE(got.has_value());
}

TEST(StoredPage, StripsTheLivePageTagOnlyWithAPageRevision) {
  const std::string with_rev = YjsPage("7");
  std::string stored = StoredPage(with_rev);
  EXPECT_EQ(stored.find("merge="), std::string::npos) << stored;
  EXPECT_NE(stored.find("<article data-blockeditor data-rev=\"7\">"), std::string::npos);
  EXPECT_EQ(StoredPage(YjsPage("")), YjsPage(""));
  EXPECT_EQ(StoredPage(ListPage("merge=", kItems)), ListPage("merge=", kItems));
}

TEST(StoredIsland, SetsTheFormInPlaceOrAtTheEnd) {
  EXPECT_EQ(Json(StoredIsland(J(R"({"@form":"composed","api":{"a":1}})"))), R"({"@form":"stored","api":{"a":1}})");
  EXPECT_EQ(Json(StoredIsland(J(R"({"api":{"a":1}})"))), R"({"api":{"a":1},"@form":"stored"})");
  EXPECT_EQ(Json(StoredIsland(J(R"([1,2])"))), "[1,2]");
}

TEST(NormalizeComposedBaseline, StripsPageStateOnlyForComposedIslandsOfRevisedPages) {
  const std::string page = YjsPage("7");
  Value composed(dataapi::Object{});
  dataapi::Object api;
  api.Set("doc", Value(page));
  api.Set("n", Value(3));
  composed.object().Set("api", Value(std::move(api)));

  auto got = NormalizeComposedBaseline(composed, page);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->object().Keys(), (std::vector<std::string>{"api", "@form"}));
  EXPECT_EQ(*got->object().Get("api")->object().Get("doc"), Value(StoredPage(page)));
  EXPECT_EQ(*got->object().Get("api")->object().Get("n"), Value(3));

  // Already stored, no page revision, or not an object: left as it is.
  EXPECT_FALSE(NormalizeComposedBaseline(StoredIsland(composed), page).has_value());
  EXPECT_FALSE(NormalizeComposedBaseline(composed, YjsPage("")).has_value());
  EXPECT_FALSE(NormalizeComposedBaseline(Value("x"), page).has_value());
}

TEST(NamesExactVersion, OnlyOneStrongTag) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},          {"   ", false},         {"*", false},  {" * ", false}, {"W/\"abc\"", false},
      {"\"a\", \"b\"", false}, {"\"abc\"", true}, {" abc ", true},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(NamesExactVersion(value), want) << "[" << value << "]";
}

TEST(DecodeIsland, ReadsOrderedValues) {
  auto v = DecodeIsland(R"({"b":1,"a":"x","b":[true,false,null,-1.5e3,"\u00e9"]} trailing [)");
  ASSERT_TRUE(v.has_value()) << v.error().message();
  EXPECT_EQ(v->object().Keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Json(*v), R"({"b":[true,false,null,-1500,"é"],"a":"x"})");
  EXPECT_TRUE(DecodeIsland("null")->IsNull());
  auto n = DecodeIsland(" 7 ");
  ASSERT_TRUE(n.has_value() && n->IsNumber());
  EXPECT_EQ(n->number().value, 7.0);
  EXPECT_TRUE(n->number().text.empty());
}

TEST(DecodeIsland, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "dataguard: unexpected end of JSON input"},
      {"  ", "dataguard: unexpected end of JSON input"},
      {"[1,2}", "dataguard: expected ']', got }"},
      {"{\"a\":[]]", "dataguard: expected '}', got ]"},
      {"{1:2}", "dataguard: expected object key, got 1"},
      {"{\"a\":1,true:2}", "dataguard: expected object key, got true"},
      {"}", "dataguard: unexpected delimiter }"},
      {"{\"a\"}", "dataguard: unexpected delimiter }"},
      {"[1", "dataguard: unexpected end of JSON input"},
      {"[1 2]", "dataguard: invalid character '2' after a value at offset 3"},
      {"{\"a\",1}", "dataguard: invalid character ',' after a value at offset 4"},
      {"[1,]", "dataguard: invalid character ']' where a value belongs at offset 3"},
      {"[tru]", "dataguard: invalid character 't' looking for a value at offset 1"},
      {"[01]", "dataguard: invalid character '1' after a value at offset 2"},
      {"1e999", "dataguard: number 1e999 is out of range"},
  };
  for (const auto& [text, want] : cases) {
    auto v = DecodeIsland(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message(), want) << text;
  }
  std::string deep(kMaxIslandDepth + 1, '[');
  EXPECT_FALSE(DecodeIsland(deep).has_value());
}

TEST(IslandExtractor, RestoresPlainDataAndRefusesSheets) {
  IslandExtractor ext;
  const std::string before = ListPage("Groceries", kItems);
  const std::string after = ListPage("Groceries", "  <li data-id=\"2\">Bread</li>\n");
  auto island = ext.Extract(before);
  ASSERT_TRUE(island && *island);

  auto restored = ext.Restore(after, **island);
  ASSERT_TRUE(restored.has_value()) << restored.error().message();
  auto back = ext.Extract(*restored);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(Json(**back), Json(**island));
  EXPECT_TRUE(ext.CanRestore(after, **island));

  // The per-serve token in the <html> tag is not part of the page's data.
  std::string served = before;
  served.replace(served.find("<html>"), 6, "<html savetoken=\"abc\" fernwicktoken=\"abc\">");
  auto served_island = ext.Extract(served);
  ASSERT_TRUE(served_island && *served_island);
  EXPECT_EQ(Json(**served_island), Json(**island));

  auto sheet = ext.Extract(SheetPage());
  ASSERT_TRUE(sheet && *sheet);
  const Value refused[] = {**sheet, J(R"({"other":{},"@form":"stored"})"), Value()};
  for (const Value& v : refused) {
    auto r = ext.Restore(after, v);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(kCodeCannotRestore));
    EXPECT_EQ(r.error().message(), kCannotRestoreText);
    EXPECT_FALSE(ext.CanRestore(after, v));
  }
  // Data the rules cannot hold: the cause is named after the fixed text.
  auto r = ext.Restore(after, J(R"({"api":{"title":"x","extra":1},"@form":"stored"})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kCodeCannotRestore));
  EXPECT_TRUE(r.error().message().starts_with(std::string(kCannotRestoreText) + ": ")) << r.error().message();
}

}  // namespace
}  // namespace fernwick::dataguard
