#include "core/data/sheets/sheet_query.h"

#include <gtest/gtest.h>

#include "lib/json/writer.h"

namespace fernwick::gridcodec {
namespace {

TEST(FormDecode, DecodesAsAFormWould) {
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},         {"%2B", "+"},          {"%E2%82%AC", "\xE2\x82\xAC"}, {"100%", "100%"},
      {"%zz%4", "%zz%4"},     {"%FF", "\xEF\xBF\xBD"}, {"a%FF%FEb", "a\xEF\xBF\xBD" "b"}, {"%41%62", "Ab"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(FormDecode(raw), want) << raw;
  EXPECT_EQ(FormPairs("&a=1&&b&c==2&"),
            (std::vector<QueryPair>{{"a", "1"}, {"b", ""}, {"c", "=2"}}));
}

TEST(ParseSheetQuery, AnswersTheObjectInFixedOrderNothingOrARefusal) {
  const struct {
    std::string raw;
    std::string want;  // the object's JSON, "none", or the refusal message
  } cases[] = {
      {"render=cells&range=A1%3AB2&sheet=Budget+2&shape=index",
       R"({"shape":"index","sheet":"Budget 2","range":"A1:B2","render":"cells"})"},
      {"range=A1&x=1", R"({"range":"A1"})"},
      {"", "none"},
      {"data=x", "none"},
      {"a=1&b=2", "none"},
      {"Sheet=A", "none"},
      {"sheet=A&sheet=A", "sheet appears 2 times; send it once"},
      {"range", "range is empty; give it a value or leave it out"},
      {"range=", "range is empty; give it a value or leave it out"},
      {"render=&shape=index", "render is empty; give it a value or leave it out"},
      {"render=&shape=a&shape=b", "shape appears 2 times; send it once"},
      {"sheet=A&data=x", "data cannot be combined with sheet; a sheet query reads the document's own rules"},
      {"data&range=A1&sheet=A",
       "data cannot be combined with sheet, range; a sheet query reads the document's own rules"},
  };
  for (const auto& c : cases) {
    auto got = ParseSheetQuery(c.raw);
    if (!got.has_value()) {
      EXPECT_EQ(got.error().Code, "bad_query") << c.raw;
      EXPECT_EQ(got.error().Message, c.want) << c.raw;
    } else if (!got->has_value()) {
      EXPECT_EQ("none", c.want) << c.raw;
    } else {
      EXPECT_EQ(json::Write(json::Value(**got), json::GoNoHtmlOptions()).value(), c.want) << c.raw;
    }
  }
}

}  // namespace
}  // namespace fernwick::gridcodec
