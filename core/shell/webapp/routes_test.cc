#include "core/shell/webapp/routes.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"
#include "lib/http/request.h"

namespace fernwick::dashapp {
namespace {

http::ResponseRecorder Serve(std::string_view method, std::string_view target) {
  static const http::Handler h = CatalogueHandler(CarriedCatalogue());
  http::ResponseRecorder w;
  auto r = http::Request::Make(method, target);
  h(w, r);
  return w;
}

TEST(CatalogueRoutes, TemplatesAnswersTheCardsWithoutCaching) {
  auto w = Serve("GET", "/api/app/templates");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(w.body().starts_with(
      R"({"templates":[{"id":"blank","name":"Blank","description":")"))
      << w.body();
  EXPECT_NE(w.body().find(R"("startsPrivate":false,"thumbnail":"/templates/blockeditor.svg","singleFile":false})"),
            std::string::npos)
      << w.body();
  EXPECT_EQ(w.body().find("screenplay"), std::string::npos);
  EXPECT_TRUE(w.body().ends_with("]}\n"));
}

TEST(CatalogueRoutes, RefusalsAreJSONWithTheirReason) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"POST", "/api/app/templates", 405, "{\"error\":\"Method Not Allowed\",\"reason\":\"unsupported\"}\n"},
      {"GET", "/templates/screenplay.svg", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
      {"GET", "/templates/Kanban.svg", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
      {"GET", "/templates/.svg", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
      {"GET", "/templates/kanban.svg/x", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
      {"DELETE", "/templates/kanban.svg", 405, "{\"error\":\"Method Not Allowed\",\"reason\":\"unsupported\"}\n"},
      {"GET", "/api/app/template", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
  };
  for (const Case& k : cases) {
    auto w = Serve(k.method, k.target);
    EXPECT_EQ(w.status(), k.status) << k.method << " " << k.target;
    EXPECT_EQ(w.body(), k.body) << k.method << " " << k.target;
    EXPECT_EQ(w.sent_header().Get("Content-Type"), std::string_view(k.target).starts_with("/api/app/")
                                                       ? "application/json; charset=utf-8"
                                                       : "application/json");
  }
}

TEST(CatalogueRoutes, ThumbnailIsSVGUnderAStrictPolicy) {
  for (const char* method : {"GET", "HEAD"}) {
    auto w = Serve(method, "/templates/freelance-rate-calculator.svg");
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "image/svg+xml");
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-cache");
    EXPECT_EQ(w.sent_header().Get("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
    EXPECT_EQ(w.body(), std::string(method) == "GET" ? TemplateFiles().at("thumbnails/freelance-rate-calculator.svg") : "");
  }
}

TEST(CatalogueRoutes, ThumbnailIDTakesOnlyTheIdShape) {
  EXPECT_EQ(ThumbnailID("/templates/a-1.svg"), std::optional<std::string_view>("a-1"));
  for (const char* p : {"/templates/a_1.svg", "/templates/a.svg.svg", "/templates/svg", "/templates/a.SVG", "/x/templates/a.svg"})
    EXPECT_FALSE(ThumbnailID(p)) << p;
}

}  // namespace
}  // namespace fernwick::dashapp
