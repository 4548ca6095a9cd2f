// The small request helpers.
#include "core/agents/bus/requests.h"

#include <gtest/gtest.h>

namespace fernwick::wire {
namespace {

TEST(SmallFunctions, IsJSONContentType) {
  for (auto [t, want] : {std::pair{"application/json", true}, std::pair{"application/json; charset=utf-8", true},
                         std::pair{" APPLICATION/JSON ;x", true}, std::pair{"application/ld+json", true},
                         std::pair{"text/json", false}, std::pair{"text/plain", false}, std::pair{"", false}}) {
    EXPECT_EQ(IsJSONContentType(t), want) << t;
  }
}

TEST(SmallFunctions, PageURLAndIsDocument) {
  auto r = http::Request::Make("GET", "/x?document-url=q1&page-url=q2");
  EXPECT_EQ(PageURL(r), "q1");
  r.header.Set("Page-URL", "h2");
  EXPECT_EQ(PageURL(r), "h2");
  r.header.Set("Document-URL", "h1");
  EXPECT_EQ(PageURL(r), "h1");
  EXPECT_EQ(PageURL(http::Request::Make("GET", "/x?page-url=q2")), "q2");
  EXPECT_EQ(PageURL(http::Request::Make("GET", "/x")), "");
  EXPECT_TRUE(IsDocument("/a/B.HTML"));
  EXPECT_TRUE(IsDocument("/a/b.Fernwick"));
  EXPECT_FALSE(IsDocument("/a/b.htm"));
}

TEST(SmallFunctions, NoStoreJSON) {
  struct W : http::ResponseWriter {
    http::Header h;
    http::Header& header() override { return h; }
    void WriteHeader(int) override {}
    base::Status Write(std::string_view) override { return base::Ok(); }
  } w;
  w.h.Set("Content-Type", "text/html");
  NoStoreJSON(w);
  EXPECT_EQ(w.h.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.h.Get("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace fernwick::wire
