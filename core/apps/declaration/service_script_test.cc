#include "core/apps/declaration/service_script.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fernwick::pageapps {
namespace {

const std::string kServiceDecl =
    R"(<script type="text/x-wisp-app">{"window":"none","provides":{"name":"notes-sync","ops":{"push":{}}}}</script>)";

std::string ServicePage(const std::string& body) { return "<!doctype html><html><body>" + body + "</body></html>"; }
std::string Service(const std::string& code, const std::string& type = "text/x-wisp-service",
                    const std::string& more = "") {
  return "<script type=\"" + type + "\"" + more + ">" + code + "</script>";
}

TEST(ExtractServiceScript, FindsTheBlocks) {
  struct Case {
    const char* name;
    std::string page;
    std::optional<std::string> code;
  } cases[] = {
      {"one block in capitals with blanks", ServicePage(Service("run()", " TEXT/X-WISP-SERVICE ")), "run()"},
      {"two blocks joined", ServicePage(Service("a()") + "<div>" + Service("b()") + "</div>"), "a()\nb()"},
      {"a second block with src", ServicePage(Service("a()") + Service("", "text/x-wisp-service", " SRC=x.js")), std::nullopt},
      {"in template", ServicePage("<template>" + Service("a()") + "</template>"), std::nullopt},
      {"in noscript", ServicePage("<noscript>" + Service("a()") + "</noscript>"), std::nullopt},
      {"in svg", ServicePage("<svg>" + Service("a()") + "</svg>"), std::nullopt},
      {"only white space", ServicePage(Service(" \n\t ")), std::nullopt},
      {"UTF-16", "\xFF\xFE" + ServicePage(Service("a()")), std::nullopt},
      {"none", ServicePage("<script>a()</script>"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractServiceScript(c.page), c.code);
  }
}

TEST(ServiceCodeHash, BindsCodeAndServiceOfAWindowlessPage) {
  const std::string page = ServicePage(kServiceDecl + Service("run()") + "<p>data one</p>");
  const std::string hash = ServiceCodeHash(page);
  ASSERT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ServiceCodeHash(ServicePage(kServiceDecl + Service("run()") + "<p>data two, longer</p>")), hash);

  struct Case {
    const char* name;
    std::string page;
  } changed[] = {
      {"other service code", ServicePage(kServiceDecl + Service("run(1)") + "<p>data one</p>")},
      {"another op", ServicePage(R"(<script type="text/x-wisp-app">{"window":"none","provides":{"name":"notes-sync","ops":{"pull":{}}}}</script>)" +
                          Service("run()"))},
      {"a handler", ServicePage(kServiceDecl + Service("run()") + "<p onclick=\"x()\">data one</p>")},
  };
  for (const Case& c : changed) {
    SCOPED_TRACE(c.name);
    const std::string other = ServiceCodeHash(c.page);
    EXPECT_EQ(other.size(), 64u);
    EXPECT_NE(other, hash);
  }

  struct Empty {
    const char* name;
    std::string page;
  } empty[] = {
      {"windowed", ServicePage(R"(<script type="text/x-wisp-app">{"window":{"width":800}}</script>)" + Service("run()"))},
      {"windowless without a service", ServicePage(R"(<script type="text/x-wisp-app">{"window":"none"}</script>)" + Service("run()"))},
      {"no service code", ServicePage(kServiceDecl)},
      {"UTF-16", "\xFE\xFF" + ServicePage(kServiceDecl + Service("run()"))},
  };
  for (const Empty& c : empty) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceCodeHash(c.page), "");
  }
}

}  // namespace
}  // namespace fernwick::pageapps
