#include "core/data/rules/write_policy.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/data/rules/document.h"

namespace fernwick::dataapi {
namespace {

TEST(WritePolicy, CompiledPolicyDecodes) {
  const WritePolicy& p = LoadWritePolicy();
  EXPECT_EQ(p.RefusedTargets.size(), 18u);
  EXPECT_EQ(p.RefusedAttributes.size(), 25u);
  EXPECT_EQ(p.URLAttributes.size(), 16u);
  EXPECT_EQ(p.CustomPropertyValues.MaxLength, 200);
  EXPECT_EQ(p.CustomPropertyValues.RefusedCharacters.back(), "\\");
  auto bad = DecodeWritePolicy("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("dataapi: write-policy.json is not valid JSON: "));
}

TEST(WritePolicy, CheckAttribute) {
  struct Case {
    std::string name;
    std::optional<std::string> value;
    bool page_code;  // the page counts the attribute as code (a Quarl scope, an .exec name)
    std::string want;
  };
  const Case cases[] = {
      {"title", "hello", false, ""},
      {"class", std::nullopt, false, ""},
      {"href", "https://example.org/a", false, ""},
      {"data-note", "plain", false, ""},
      {"items", "x", false, ""},
      {"bad name", "x", false, "attribute name \"bad name\" is not valid"},
      {"", "x", false, "attribute name \"\" is not valid"},
      {"a=b", std::nullopt, false, "attribute name \"a=b\" is not valid"},
      {"OnClick", "go()", false, "attribute \"onclick\" can run script"},
      {"onload", std::nullopt, false, "attribute \"onload\" can run script"},
      // Attribute forms of script frameworks are code as well.
      {"x-data", "{}", false, "attribute \"x-data\" can run script"},
      {"hx-post", "/x", false, "attribute \"hx-post\" can run script"},
      {"@click", "go", false, "attribute \"@click\" can run script"},
      {":value", "go", false, "attribute \":value\" can run script"},
      {"v-if", "go", false, "attribute \"v-if\" can run script"},
      {"data-on-click", "go", false, "attribute \"data-on-click\" can run script"},
      {"inert-onclick", "go", false, "attribute \"inert-onclick\" can run script"},
      {"editmode:onsave", "go", false, "attribute \"editmode:onsave\" can run script"},
      {"editmode:resource", "go", false, "attribute \"editmode:resource\" can run script"},
      {"calc:total", "a+b", false, "attribute \"calc:total\" can run script"},
      {"attr:href", "a", false, "attribute \"attr:href\" can run script"},
      {"bind", "name", true, "attribute \"bind\" can run script"},
      {"bind", "name", false, ""},
      {"srcdoc", "<p>", false, "attribute \"srcdoc\" can run script"},
      {"Style", "color:red", false, "attribute \"style\" is not content"},
      {"data-rules-name", std::nullopt, false, "attribute \"data-rules-name\" is not content"},
      {"href", " JavaScript:alert(1)", false, "\"javascript:\" URLs are not allowed in \"href\""},
      {"href", "java\tscript:x", false, "\"javascript:\" URLs are not allowed in \"href\""},
      {"src", "data:image/png;base64,xx", false, "\"data:\" URLs are not allowed in \"src\""},
      {"srcset", "a.png 1x, vbscript:x 2x", false, "\"vbscript:\" URLs are not allowed in \"srcset\""},
      {"srcset", "a.png 1x, b.png 2x", false, ""},
      {"href", "mailto:a@b", false, ""},
      // A script URL is refused in attributes that do not hold URLs too.
      {"data-link", "javascript:go()", false, "\"javascript:\" URLs are not allowed in \"data-link\""},
      {"title", "data:text/html,<script>", false, "\"data:\" URLs are not allowed in \"title\""},
  };
  for (const Case& c : cases) {
    const std::string* v = c.value ? &*c.value : nullptr;
    EXPECT_EQ(CheckAttribute(c.name, v, LoadWritePolicy(), c.page_code), c.want) << c.name;
  }
}

TEST(WritePolicy, CustomPropertyValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"12px", ""},
      {"rgb(1 2 3)", ""},
      {"\"a;b\"", "\";\" is not allowed in a custom property value"},
      {"a\\b", "\"\\\\\" is not allowed in a custom property value"},
      {"<b>", "\"<\" is not allowed in a custom property value"},
      {std::string(201, 'a'), "custom property values are limited to 200 characters"},
      {std::string(200, 'a'), ""},
      {"a\tb", "control characters are not allowed in a custom property value"},
      {"a /* x */", "comments are not allowed in a custom property value"},
      {"a)", "\")\" does not close anything in this custom property value"},
      {"(a]", "\"]\" does not close anything in this custom property value"},
      {"'open", "a custom property value must close its quotes"},
      {"(a", "a custom property value must close its brackets"},
      {"\"(\"", ""},
      {"URL (x)", "\"url()\" is not allowed in a custom property value"},
      {"-webkit-image-set(x)", "\"-webkit-image-set()\" is not allowed in a custom property value"},
      {"myurl(x)", ""},
      {"a-url(x)", ""},
      {" paint\u3000(x)", "\"paint()\" is not allowed in a custom property value"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(CheckCustomPropertyValue(value, LoadWritePolicy()), want) << value;
  // Characters above U+FFFF count two: 100 of them are at the limit, 101 past it.
  std::string emoji;
  for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(CheckCustomPropertyValue(emoji, LoadWritePolicy()), "");
  EXPECT_NE(CheckCustomPropertyValue(emoji + "a", LoadWritePolicy()), "");
}

TEST(WritePolicy, URLScheme) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://x", "https"}, {"  JavaScript:x ", "javascript"}, {"ja\nva\rscript:x", "javascript"},
      {"/rel:x", ""},         {"1a:x", ""},                      {"a+b.c-d:x", "a+b.c-d"},
      {"noscheme", ""},       {"a b:x", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(URLScheme(url), want) << url;
}

}  // namespace
}  // namespace fernwick::dataapi
