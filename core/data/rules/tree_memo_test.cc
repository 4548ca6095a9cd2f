#include "core/data/rules/tree_memo.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/data/rules/field_parse.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/write_document.h"

namespace fernwick::dataapi {
namespace {

enum class At { kTop, kMiddle, kEnd };

// A page whose rules read a heading's text and a link's title, standing at
// the top, in the middle or at the end of rows of mixed markup.
std::string TreeMemoPage(At at) {
  const std::string fields =
      "<h2 class=head id=total>0 &amp; more</h2>\n<p>see <a id=link href=/x title='old'>this</a><!-- c --></p>\n";
  std::string rows;
  for (int i = 0; i < 60; ++i) {
    if (at == At::kMiddle && i == 30) rows += fields;
    rows += fmt::format("<div class=row data-n={}><span>row {}</span> <b>bold</b><br>text &lt;{}&gt;</div>\n", i, i, i);
  }
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n"
         "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
         "{\"total\": \"#total\", \"title\": \"#link@title\"}</script>\n</head>\n<body>\n" +
         std::string(at == At::kTop ? fields : "") + rows + std::string(at == At::kEnd ? fields : "") +
         "</body></html>\n";
}

// Whether two trees have the same nodes with the same spans.
void ExpectSameSpans(const html::Node* a, const html::Node* b, const std::string& where) {
  while (a != nullptr && b != nullptr) {
    ASSERT_EQ(a->type(), b->type()) << where;
    if (a->is_element()) { ASSERT_EQ(a->tag(), b->tag()) << where; }
    EXPECT_EQ(a->start_tag(), b->start_tag()) << where << " " << (a->is_element() ? a->tag() : a->data());
    EXPECT_EQ(a->end_tag(), b->end_tag()) << where << " " << (a->is_element() ? a->tag() : a->data());
    ExpectSameSpans(a->first_child(), b->first_child(), where);
    a = a->next_sibling();
    b = b->next_sibling();
  }
  EXPECT_EQ(a == nullptr, b == nullptr) << where;
}

TEST(TreeMemo, RepeatedFieldWritesAreThoseOfAFreshParse) {
  const std::vector<std::string> values = {
      R"({"total":"42"})",
      R"({"total":"a much longer total < with & marks >","title":"new \"one\""})",
      R"({"total":""})",
      R"({"total":"7","title":""})",
      R"({"total":"7","title":"x"})",
  };
  for (At at : {At::kTop, At::kMiddle, At::kEnd}) {
    const std::string key = fmt::format("memo-test-{}", static_cast<int>(at));
    std::string page = TreeMemoPage(at);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string where = fmt::format("place {} write {}", static_cast<int>(at), i);
      auto data = ParseStrict(values[i]);
      ASSERT_TRUE(data);
      auto fresh = WriteDocument(page, *data);
      if (i > 0) {
        // The last write kept its tree for these bytes (the rules tag's
        // token is part of the name).
        std::shared_ptr<Document> peek = SharedTreeMemo().Take(key + "\napi", page);
        ASSERT_NE(peek, nullptr) << where;
        SharedTreeMemo().Keep(key + "\napi", page, std::move(peek));
      }
      WriteOptions o;
      o.memo_key = key;
      auto kept = WriteDocument(page, *data, "", nullptr, o);
      ASSERT_TRUE(fresh && kept) << where;
      EXPECT_EQ(kept->HTML, fresh->HTML) << where;
      EXPECT_EQ(kept->Changed, fresh->Changed) << where;
      ASSERT_EQ(kept->Edits.size(), fresh->Edits.size()) << where;
      for (size_t e = 0; e < kept->Edits.size(); ++e) {
        EXPECT_EQ(kept->Edits[e].start, fresh->Edits[e].start) << where;
        EXPECT_EQ(kept->Edits[e].text, fresh->Edits[e].text) << where;
      }
      // The tree kept for the written bytes is the tree a parse of them gives.
      auto parsed = ParseForFieldsByTag(kept->HTML, "api");
      ASSERT_TRUE(parsed) << where;
      ExpectSameSpans(kept->Tree->Root(), parsed->Root(), where);
      page = kept->HTML;
    }
    // The last write left its tree, for these bytes only.
    std::string other = page;
    other[other.find("row 3")] = 'R';
    EXPECT_EQ(SharedTreeMemo().Take(key + "\napi", other), nullptr);
    // (Taking for other bytes dropped it.)
    EXPECT_EQ(SharedTreeMemo().Take(key + "\napi", page), nullptr);
  }
}

TEST(TreeMemo, AChangedPageIsParsedAgain) {
  const std::string key = "memo-test-changed";
  WriteOptions o;
  o.memo_key = key;
  auto first = WriteDocument(TreeMemoPage(At::kEnd), *ParseStrict(R"({"total":"1"})"), "", nullptr, o);
  ASSERT_TRUE(first);
  // The page changes on disk (same size) before the next write.
  std::string changed = first->HTML;
  const size_t at = changed.find("row 59");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 6, "ROW 59");
  auto fresh = WriteDocument(changed, *ParseStrict(R"({"total":"2"})"));
  auto kept = WriteDocument(changed, *ParseStrict(R"({"total":"2"})"), "", nullptr, o);
  ASSERT_TRUE(fresh && kept);
  EXPECT_EQ(kept->HTML, fresh->HTML);
  EXPECT_NE(kept->HTML.find("ROW 59"), std::string::npos);
  // A held tree is not handed out.
  auto again = WriteDocument(kept->HTML, *ParseStrict(R"({"total":"3"})"), "", nullptr, o);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->HTML, WriteDocument(kept->HTML, *ParseStrict(R"({"total":"3"})"))->HTML);
  std::shared_ptr<Document> held = again->Tree;
  EXPECT_EQ(SharedTreeMemo().Take(key + "\napi", again->HTML), nullptr) << "the caller still holds the tree";
}

TEST(TreeMemo, ATreeKeptLaterIsKeptOnlyWhereTheWriteWouldKeepIt) {
  // With keep_tree_later the write names where its tree goes and keeps
  // nothing itself; the caller's keeping holds the bytes it is given
  // without a copy, and the next write of them starts from the tree.
  struct Case {
    const char* name;
    std::string page;
    std::string data;
    bool keeps;
  } cases[] = {
      {"field write", TreeMemoPage(At::kMiddle), R"({"total":"7"})", true},
      {"nothing changed", TreeMemoPage(At::kTop), R"({"total":"0 & more"})", true},
      {"byte-order mark", std::string(kByteOrderMark) + TreeMemoPage(At::kEnd), R"({"total":"7"})", false},
  };
  for (const Case& c : cases) {
    const std::string key = std::string("memo-test-later-") + c.name;
    WriteOptions o;
    o.memo_key = key;
    o.keep_tree_later = true;
    auto written = WriteDocument(c.page, *ParseStrict(c.data), "", nullptr, o);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(written->KeepAs.empty(), !c.keeps) << c.name;
    auto bytes = std::make_shared<const std::string>(written->HTML);
    std::shared_ptr<Document> tree = std::move(written->Tree);
    const std::string keep_as = written->KeepAs;
    EXPECT_EQ(SharedTreeMemo().Take(key + "\napi", *bytes), nullptr) << c.name << ": kept before the caller's keeping";
    KeepWrittenTree(keep_as, bytes, tree);
    const Document* kept = tree.get();
    tree.reset();
    std::shared_ptr<Document> taken = SharedTreeMemo().Take(key + "\napi", *bytes);
    EXPECT_EQ(taken != nullptr, c.keeps) << c.name;
    if (taken) {
      EXPECT_EQ(taken.get(), kept) << c.name;
      KeepWrittenTree(keep_as, bytes, std::move(taken));
    }
    auto next = WriteDocument(*bytes, *ParseStrict(R"({"total":"8"})"), "", nullptr, o);
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->HTML, WriteDocument(*bytes, *ParseStrict(R"({"total":"8"})"))->HTML) << c.name;
  }
}

TEST(TreeMemo, SpansMoveOnlyWhenTheRegionsParseBack) {
  auto doc = ParseBytes("<p>a</p><p>b</p>");
  ASSERT_TRUE(doc);
  // An edit that does not begin at an element: nothing is kept.
  EXPECT_FALSE(MoveSpans(*doc, {SpliceEdit{1, 2, "x"}}, "<x>a</p><p>b</p>"));
  auto other = ParseBytes("<p>a</p><p>b</p>");
  ASSERT_TRUE(other);
  // The region's new markup must be what the tree holds.
  EXPECT_FALSE(MoveSpans(*other, {SpliceEdit{8, 16, "<p>c</p>"}}, "<p>a</p><p>c</p>"));
}

}  // namespace
}  // namespace fernwick::dataapi
