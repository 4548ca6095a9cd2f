#include "core/trust/tiers/edit_candidates.h"

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/verdict.h"
#include "lib/html/parse.h"
#include "lib/html/render.h"

namespace fernwick::tier {
namespace {

std::string Code(std::string_view page) { return BoundCode(*codeset::Of(page)); }

TEST(EditCandidates, TextAndTreePlaces) {
  // The same element twice, written differently the second time (attribute
  // order and case): the text finds the first, the tree finds both.
  const std::string page =
      "<!DOCTYPE html><html><body><div id=a class=x onclick=\"f()\">One</div>"
      "<section><div CLASS=x ID=a onclick=\"f()\"> One </div></section></body></html>";
  const std::string element = "<div id=a class=x onclick=\"f()\">One</div>";
  const std::string edited = "<div id=a class=x onclick=\"g()\">One</div>";
  auto codes = ExpectedKeepCodes(page, element, "div", edited);
  std::string first = page, second = page;
  first.replace(first.find("f()"), 3, "g()");
  second.replace(second.rfind("f()"), 3, "g()");
  EXPECT_NE(std::find(codes.begin(), codes.end(), Code(first)), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), Code(second)), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), Code(page)), codes.end());
}

TEST(EditCandidates, TheBodyIsReplacedWhole) {
  const std::string page = "<!DOCTYPE html><html><head></head><body class=k><p onclick=\"a()\">x</p></body></html>";
  auto codes = ExpectedKeepCodes(page, "", "  Body ", "<body class=k><p onclick=\"b()\">x</p></body>");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], Code("<!DOCTYPE html><html><head></head><body class=k><p onclick=\"b()\">x</p></body></html>"));
  // A page without code afterwards gives nothing to trust.
  EXPECT_TRUE(ExpectedKeepCodes(page, "", "body", "<body><p>x</p></body>").empty());
}

TEST(EditCandidates, RenderingLeavesTheTreeAsItWas) {
  auto doc = html::Parse("<!DOCTYPE html><html><body><p>a</p><p>b</p></body></html>");
  ASSERT_TRUE(doc);
  html::Node* p = FindFirstTag((*doc)->root(), "P");
  ASSERT_NE(p, nullptr);
  const std::string before = html::Render((*doc)->root());
  std::string out;
  ASSERT_TRUE(ReplaceElementWithHTML(doc->get(), p, "<i>z</i>", &out));
  EXPECT_NE(out.find("<i>z</i><p>b</p>"), std::string::npos) << out;
  EXPECT_EQ(html::Render((*doc)->root()), before);
  EXPECT_FALSE(RenderWithReplacedNode(doc->get(), (*doc)->root(), {}, &out));
  EXPECT_EQ(NodeText(p), "a");
}

}  // namespace
}  // namespace fernwick::tier
