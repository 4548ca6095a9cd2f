#include "core/data/rules/sheet_codec.h"

#include <string>

#include <gtest/gtest.h>

#include "core/data/values/errors.h"
#include "core/data/values/strict_json.h"

namespace fernwick::dataapi {
namespace {

// Two sheets (one without a table), a template section and a wrapped one.
constexpr std::string_view kPage =
    "<div id=c><section item data-id=\"s1\"><h2 bind=\"name\">Budget</h2>"
    "<table grid><colgroup><col data-id=\"a\" data-pos=\"a\"></colgroup>\n"
    "<thead>\n<tr data-id=\"h\" data-pos=\"a\"><td>Item</td></tr>\n</thead><tbody>\n"
    "<tr data-id=\"r1\" data-pos=\"b\"><td>Rent</td></tr>\n</tbody></table></section>"
    "<section item data-id=\"Budget\"><h2 bind=\"name\">Empty</h2></section>"
    "<section item template><h2 bind=\"name\">T</h2></section>"
    "<div><section item><h2 bind=\"name\">Deep</h2></section></div></div>"
    "<div id=none></div>";

struct SheetCodecRead {
  bool ok;
  std::string text;  // the JSON, or "code: message"
};

SheetCodecRead ReadWith(std::string_view container, std::string_view query, std::string_view view = "") {
  auto doc = ParseBytes(kPage);
  EXPECT_TRUE(doc.has_value());
  auto found = doc->Root();
  std::vector<html::Node*> stack{found};
  html::Node* el = nullptr;
  while (!stack.empty() && el == nullptr) {
    html::Node* n = stack.back();
    stack.pop_back();
    const std::string* id = n->is_element() ? n->GetAttribute("id") : nullptr;
    if (id && *id == container) el = n;
    for (html::Node* c = n->first_child(); c; c = c->next_sibling()) stack.push_back(c);
  }
  EXPECT_NE(el, nullptr);
  CodecContext ctx;
  if (!query.empty()) ctx.query = *ParseStrict(query);
  ctx.view = std::string(view);
  auto got = SheetCodec().Read(*doc, el, ctx);
  if (!got) return {false, got.error().code() + ": " + got.error().message()};
  return {true, Marshal(*got).value_or("?")};
}

TEST(SheetCodec, ReadsByQuery) {
  struct Case {
    std::string_view container, query, view;
    SheetCodecRead want;
  };
  const Case cases[] = {
      {"c", "", "",
       {true,
        R"([{"id":"s1","name":"Budget","cols":["a"],"rows":[{"id":"h","cells":["Item"]},{"id":"r1","cells":["Rent"]}]},)"
        R"({"id":"Budget","name":"Empty","cols":[],"rows":[]}])"}},
      {"c", R"({"shape":"index","sheet":"nope"})", "",
       {true,
        R"([{"id":"s1","name":"Budget","rows":2,"cols":1,"frozenRows":1},)"
        R"({"id":"Budget","name":"Empty","rows":0,"cols":0,"frozenRows":0}])"}},
      // Names are tried before ids.
      {"c", R"({"sheet":"Budget"})", "",
       {true, R"({"id":"s1","name":"Budget","cols":["a"],"rows":[{"id":"h","cells":["Item"]},{"id":"r1","cells":["Rent"]}]})"}},
      {"c", R"({"sheet":"s1","range":"A2"})", "", {true, R"({"sheet":"Budget","range":"A2","values":[["Rent"]]})"}},
      {"c", R"({"range":"A1:A2","render":"cells"})", "",
       {true, R"({"sheet":"Budget","range":"A1:A2","cols":["a"],"rows":[{"id":"h","cells":["Item"]},{"id":"r1","cells":["Rent"]}]})"}},
      {"c", R"({"sheet":"x<y"})", "", {false, R"(unknown_sheet: no sheet named "x<y"; ask for shape=index to list them)"}},
      {"c", R"({"shape":"rows","range":"A1"})", "", {false, R"(bad_shape: unknown shape "rows"; the only shape is index)"}},
      {"c", R"({"render":"formulas","sheet":"nope"})", "",
       {false, "bad_render: render needs a range, for example range=A1:C10&render=formulas"}},
      {"c", R"({"range":"A1"})", "digest", {true, R"([{"id":"s1","name":"Budget","cols":["a"],"rows":[)"
                                                  R"(["h",1,4,)"}},
      {"none", "", "", {true, "[]"}},
      {"none", R"({"shape":"index"})", "", {true, "[]"}},
      {"none", "", "digest", {true, "[]"}},
      {"none", R"({"range":"A1"})", "", {false, "unknown_sheet: this document has no sheets"}},
      {"none", R"({"sheet":"X"})", "", {false, R"(unknown_sheet: no sheet named "X"; ask for shape=index to list them)"}},
  };
  for (const Case& c : cases) {
    SheetCodecRead got = ReadWith(c.container, c.query, c.view);
    EXPECT_EQ(got.ok, c.want.ok) << c.container << " " << c.query << " " << got.text;
    if (c.view == "digest" && c.container == "c") {
      EXPECT_TRUE(got.text.starts_with(c.want.text)) << got.text;
    } else {
      EXPECT_EQ(got.text, c.want.text) << c.container << " " << c.query;
    }
  }
}

TEST(SheetCodec, WritesAreRefused) {
  auto doc = ParseBytes(kPage);
  ASSERT_TRUE(doc.has_value());
  base::Status st = SheetCodec().Write(*doc, doc->Root(), Value(List{}), CodecContext{});
  ASSERT_FALSE(st.has_value());
  auto refusal = FindCodecRefused(st.error());
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code, "sheet-write-unavailable");
  EXPECT_EQ(refusal->message,
            "A sheet cannot be replaced as a whole value yet: send patch operations instead, for example "
            "[{ \"sheet\": \"Budget\", \"range\": \"B3\", \"values\": [[450]] }].");
}

}  // namespace
}  // namespace fernwick::dataapi
