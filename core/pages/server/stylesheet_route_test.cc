#include "core/pages/server/stylesheet_route.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/http/recorder.h"
#include "lib/http/router.h"
#include "lib/http/url.h"

namespace fernwick::server {
namespace {

struct ShortcutCase {
  std::string method, target;
  std::optional<std::string> rest;
};

// Every request the shortcut takes, a table of patterns gives the route want
// with the same value (its wildcard `name`; "path" for the others); what the
// shortcut leaves, it leaves to the table.
template <class Shortcut>
void ExpectShortcutAgreesWithTable(Shortcut shortcut, std::initializer_list<std::string_view> patterns,
                                   std::string_view want, const char* name, const std::vector<ShortcutCase>& cases) {
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    http::Request r;
    r.method = c.method;
    auto u = http::ParseRequestURI(c.target);
    ASSERT_TRUE(u.has_value());
    r.url = *u;
    std::optional<std::string_view> rest = shortcut(r);
    ASSERT_EQ(rest.has_value(), c.rest.has_value());
    if (!rest) continue;
    EXPECT_EQ(*rest, *c.rest);
    struct {
      std::string pattern, value;
    } got;
    http::Router router;
    for (std::string_view pattern : patterns) {
      router.MustHandle(pattern, [&got, pattern, want, name](http::ResponseWriter& w, http::Request& req) {
        got.pattern = std::string(pattern);
        got.value = req.PathValue(pattern == want ? name : "path");
        w.WriteHeader(200);
      });
    }
    http::ResponseRecorder w;
    router.ServeHTTP(w, r);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(got.pattern, want);
    EXPECT_EQ(got.value, *rest);
  }
}

// Every request the shortcut takes, the table gives the stylesheet route
// with the same value; the others it may route anywhere.
TEST(StylesheetRoute, TakesOnlyWhatTheTableGivesTheRouteUnchanged) {
  const std::vector<ShortcutCase> cases = {
      {"GET", "/tailwindcss/notes/plan.css", "notes/plan.css"},
      {"HEAD", "/tailwindcss/plan.css", "plan.css"},
      {"GET", "/tailwindcss/a-b_c~d.e/F9.css?v=1", "a-b_c~d.e/F9.css"},
      {"GET", "/tailwindcss/x", "x"},
      {"POST", "/tailwindcss/plan.css", std::nullopt},
      {"PUT", "/tailwindcss/plan.css", std::nullopt},
      {"GET", "/tailwindcss/", std::nullopt},
      {"GET", "/tailwindcss", std::nullopt},
      {"GET", "/tailwindcss/a/", std::nullopt},
      {"GET", "/tailwindcss//a.css", std::nullopt},
      {"GET", "/tailwindcss/./a.css", std::nullopt},
      {"GET", "/tailwindcss/a/../b.css", std::nullopt},
      {"GET", "/tailwindcss/..", std::nullopt},
      {"GET", "/tailwindcss/%61.css", std::nullopt},
      {"GET", "/tailwindcss/a%2Fb.css", std::nullopt},
      {"GET", "/tailwindcss%2Fnotes/plan.css", std::nullopt},
      {"GET", "/tailwind%63ss/plan.css", std::nullopt},
      {"GET", "/tailwindcss/a%20b.css", std::nullopt},
      {"GET", "/tailwindcss/a+b.css", std::nullopt},
      {"GET", "/notes/plan.css", std::nullopt},
      {"GET", "/TailwindCSS/plan.css", std::nullopt},
  };
  ExpectShortcutAgreesWithTable(PlainStylesheetRest,
                                {kStylesheetRoutePattern, std::string_view("GET /{path...}"),
                                 std::string_view("POST /{path...}")},
                                kStylesheetRoutePattern, "path", cases);
}

// The same for the file route: every request the shortcut takes, the table
// (with the site's other routes under "/_/" beside it) gives the file route
// with the same value.
TEST(StylesheetRoute, FileShortcutTakesOnlyWhatTheTableGivesTheFileRoute) {
  const std::vector<ShortcutCase> cases = {
      {"GET", "/site/small.bin", "site/small.bin"},
      {"HEAD", "/a.css", "a.css"},
      {"GET", "/notes/a-b_c~d.e/F9.js?v=1", "notes/a-b_c~d.e/F9.js"},
      {"GET", "/_x/a.png", "_x/a.png"},
      {"GET", "/tailwindcssx/a.css", "tailwindcssx/a.css"},
      {"POST", "/site/a.css", std::nullopt},
      {"GET", "/", std::nullopt},
      {"GET", "/_/meta", std::nullopt},
      {"GET", "/_/wispjs/1/wisp.js", std::nullopt},
      {"GET", "/_", std::nullopt},
      {"GET", "/tailwindcss/a.css", std::nullopt},
      {"GET", "/tailwindcss", std::nullopt},
      {"GET", "/site/", std::nullopt},
      {"GET", "//a.css", std::nullopt},
      {"GET", "/./a.css", std::nullopt},
      {"GET", "/a/../b.css", std::nullopt},
      {"GET", "/%5F/meta", std::nullopt},
      {"GET", "/a%20b.css", std::nullopt},
      {"GET", "/a+b.css", std::nullopt},
  };
  ExpectShortcutAgreesWithTable(PlainFileRest,
                                {kStylesheetRoutePattern, kFileRoutePattern, std::string_view("POST /{path...}"),
                                 std::string_view("GET /_/meta"), std::string_view("GET /_/wispjs/{rest...}")},
                                kFileRoutePattern, "path", cases);
}

TEST(StylesheetRoute, RuntimeShortcutTakesOnlyWhatTheTableGivesTheRuntimeRoute) {
  const std::vector<ShortcutCase> cases = {
      {"GET", "/_/wispjs/1.32.1/wisp.js", "1.32.1/wisp.js"},
      {"HEAD", "/_/wispjs/1.32.1/src/core/page-format.js?x=1", "1.32.1/src/core/page-format.js"},
      {"POST", "/_/wispjs/1.32.1/wisp.js", std::nullopt},
      {"GET", "/_/wispjs/", std::nullopt},
      {"GET", "/_/wispjs/1.32.1/", std::nullopt},
      {"GET", "/_/wispjs/../meta", std::nullopt},
      {"GET", "/_/wispjs/1.32.1/a%20b.js", std::nullopt},
      {"GET", "/_/wispjsx/a.js", std::nullopt},
  };
  ExpectShortcutAgreesWithTable(
      PlainRuntimeRest,
      {kRuntimeRoutePattern, kFileRoutePattern, std::string_view("GET /_/meta"), std::string_view("GET /_/api/{path...}")},
      kRuntimeRoutePattern, "rest", cases);
}

}  // namespace
}  // namespace fernwick::server
