#include "core/program/script_fixes/apply.h"

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"

namespace fernwick::scriptfix {
namespace {

Planned Pin(const std::string& src, const std::string& bytes) {
  return Planned{.fix = {.src = src, .action = "pin"}, .integrity = SriOf(bytes)};
}
Planned Copy(const std::string& src, const std::string& bytes) {
  return Planned{.fix = {.src = src, .action = "copy"}, .bytes = bytes};
}

TEST(EscapeScript, EndTagsLineEndsAndComments) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a();", "a();"},
      {"a();\r\nb();\rc();\n", "a();\nb();\nc();\n"},
      {"s = '</script>';", "s = '<\\/script>';"},
      {"s = '</SCRIPT >' + '</ScRiPt';", "s = '<\\/SCRIPT >' + '<\\/ScRiPt';"},
      {"x = '<!--';", "x = '<!--';"},                      // no "<script": comments stay
      {"x = '<!-- <script>';", "x = '<\\!-- <script>';"},  // both: the comment opener is broken
      {"x = '<!--<SCRIPT'; y='<!--'", "x = '<\\!--<SCRIPT'; y='<\\!--'"},
      {"</scrip", "</scrip"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeScript(c.in), c.out) << c.in;
}

TEST(ApplyScriptFixes, PinsAndCopiesEveryTagOfASource) {
  const std::string page =
      "<!doctype html><html><head>\n"
      "<script src=\"https://cdn.test/x@1.2.3/x.js\" integrity=\"\" crossorigin=use-credentials defer></script>\n"
      "<script src='https://cdn.test/y.js' charset=utf-8 id=\"a&amp;b\" async>  old  </script>\n"
      "<script src=\"https://cdn.test/y.js\"></script>\n"
      "<script src=\"https://cdn.test/other.js\"></script>\n"
      "</head><body><p>kept &amp; as written</p></body></html>\n";
  const std::string y = "let s = '</SCRIPT>';\r\n";
  const Plan plan = {Pin("https://cdn.test/x@1.2.3/x.js", "x();"), Copy("https://cdn.test/y.js", y)};
  auto fixed = ApplyScriptFixes(page, plan);
  ASSERT_TRUE(fixed) << fixed.error().message();
  const std::string want =
      "<!doctype html><html><head>\n"
      "<script src=\"https://cdn.test/x@1.2.3/x.js\" defer integrity=\"" + SriOf("x();") +
      "\" crossorigin=\"anonymous\"></script>\n"
      "<script id=\"a&amp;b\" async>let s = '<\\/SCRIPT>';\n</script>\n"
      "<script>let s = '<\\/SCRIPT>';\n</script>\n"
      "<script src=\"https://cdn.test/other.js\"></script>\n"
      "</head><body><p>kept &amp; as written</p></body></html>\n";
  EXPECT_EQ(*fixed, want);
  EXPECT_TRUE(CheckFixed(*fixed, plan));
  auto set = codeset::Of(*fixed);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Unpinned, std::vector<std::string>{"https://cdn.test/other.js"});
}

TEST(ApplyScriptFixes, RefusesWhatItCannotDo) {
  const std::string page = "<script src=\"a.js\"></script><script src=\"b.js\"/>";
  struct Case {
    std::string what, page;
    Plan plan;
  };
  const std::vector<Case> cases = {
      {"a cannot entry", page, {Planned{.fix = {.src = "a.js", .action = "cannot", .why = "markup"}}}},
      {"a self-closing tag", page, {Copy("b.js", "b();")}},
      {"a copy without its end tag", "<script src=\"a.js\">", {Copy("a.js", "a();")}},
  };
  for (const Case& c : cases) {
    auto fixed = ApplyScriptFixes(c.page, c.plan);
    ASSERT_FALSE(fixed) << c.what;
    EXPECT_EQ(fixed.error().message(), kCannotFix) << c.what;
  }
}

TEST(CheckFixed, FindsAPlanNotCarriedOut) {
  const Plan pin = {Pin("https://cdn.test/x.js", "x();")};
  const Plan copy = {Copy("https://cdn.test/a.js", "a();")};
  struct Case {
    std::string what, page;
    const Plan* plan;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"pinned", "<script src=\"https://cdn.test/x.js\" integrity=\"" + SriOf("x();") + "\"></script>", &pin, true},
      {"not pinned", "<script src=\"https://cdn.test/x.js\"></script>", &pin, false},
      {"copied", "<script>a();</script>", &copy, true},
      {"copied in SVG only", "<svg><script>a();</script></svg>", &copy, false},
      {"copied but still loaded", "<script>a();</script><script src=\"https://cdn.test/a.js\"></script>", &copy, false},
      {"other bytes", "<script>b();</script>", &copy, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckFixed(c.page, *c.plan).has_value(), c.ok) << c.what;
}

}  // namespace
}  // namespace fernwick::scriptfix
