#include "core/served/answers/root_tag.h"

#include <gtest/gtest.h>

#include "core/served/front/front.h"
#include "core/served/answers/save_request.h"
#include "lib/http/request.h"

namespace fernwick::servedfront {
namespace {

TEST(RootTag, FoundOnlyAfterSpaceCommentsAndDeclarations) {
  struct Case {
    std::string text;
    bool found;
    size_t start, end;
  } cases[] = {
      {"<html>", true, 0, 5},
      {"\r\n\t <!DOCTYPE html><!-- a --><?x?><HTML lang=en>", true, 34, 47},
      {"<!--><html>", true, 5, 10},
      {"<!---><html>", true, 6, 11},
      {"<!-- x --!><html a='>'>", true, 11, 22},
      {"<html a=\"x>y\" b=c/>", true, 0, 18},
      {"<html =x>", true, 0, 8},
      {"<html", false, 0, 0},
      {"<htmlx>", false, 0, 0},
      {"text <html>", false, 0, 0},
      {"\xEF\xBB\xBF<html>", false, 0, 0},
      {"<html a=\"x>", false, 0, 0},
      {"<!-- never <html>", false, 0, 0},
      {"<!DOCTYPE html", false, 0, 0},
      {"<html a", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    RootTag t = ScanRootHtmlTag(c.text);
    EXPECT_EQ(t.found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(t.start, c.start) << c.text;
      EXPECT_EQ(t.end, c.end) << c.text;
    }
  }
}

TEST(RootTag, CommentEnds) {
  EXPECT_EQ(HtmlCommentEnd("<!-->", 4), 5);
  EXPECT_EQ(HtmlCommentEnd("<!--->", 4), 6);
  EXPECT_EQ(HtmlCommentEnd("<!-- a -- b --!>x", 4), 16);
  EXPECT_EQ(HtmlCommentEnd("<!-- a -- b", 4), -1);
}

TEST(RootTag, DocumentEtagStandsOnceAndFirst) {
  struct Case {
    std::string page, want;
  } cases[] = {
      {"<html lang=en><p>x</p></html>", "<html documentetag=\"t\" lang=en><p>x</p></html>"},
      {"<html DocumentEtag='x' lang=en documentetag=y\tDOCUMENTETAG = \"z\">",
       "<html documentetag=\"t\" lang=en>"},
      {"\xEF\xBB\xBF<html documentetag=old>", "\xEF\xBB\xBF<html documentetag=\"t\">"},
      {"<!doctype html>\n<html\n>", "<!doctype html>\n<html documentetag=\"t\"\n>"},
      {"<p>no page</p>", "<p>no page</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(InjectDocumentEtag(c.page, "t"), c.want) << c.page;
  EXPECT_EQ(InjectDocumentEtag("<html>", "a&\"<b"), "<html documentetag=\"a&amp;&quot;&lt;b\">");
}

TEST(RootTag, ServedAttributesInOnePass) {
  struct Case {
    std::string page, token;
    bool strip_app;
    std::string want;
  } cases[] = {
      {"<html data-wisp-app=x SaveToken=old lang=en fernwicktoken='o'>", "T", true,
       "<html documentetag=\"t\" savetoken=\"T\" fernwicktoken=\"T\" lang=en>"},
      {"<html savetoken=old data-wisp-app=x>", "", false, "<html documentetag=\"t\" savetoken=old data-wisp-app=x>"},
      {"\xEF\xBB\xBF<!-- c --><html Data-Wisp-App=x>", "", true, "\xEF\xBB\xBF<!-- c --><html documentetag=\"t\">"},
      // No root tag: the token still goes where the first <html> tag is.
      {"text <html data-wisp-app=x>", "T", true, "text <html savetoken=\"T\" fernwicktoken=\"T\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteServedAttributes(c.page, "t", c.token, c.strip_app), c.want) << c.page;
}

http::Request With(std::initializer_list<std::pair<const char*, const char*>> headers) {
  http::Request r = http::Request::Make("POST", "/_/save");
  r.host = "notes.fernwick.localhost:1";
  for (auto& [k, v] : headers) r.header.Add(k, v);
  return r;
}

TEST(SaveHeaders, ContentTypeTriggerAndSaveID) {
  EXPECT_TRUE(IsJSONContentType(" Application/JSON ; charset=utf-8"));
  EXPECT_TRUE(IsJSONContentType("application/ld+json"));
  EXPECT_FALSE(IsJSONContentType("text/html"));
  EXPECT_FALSE(IsJSONContentType(""));

  struct Trigger {
    std::initializer_list<std::pair<const char*, const char*>> headers;
    bool user, known;
  } triggers[] = {
      {{{"Save-Trigger", " USER "}, {"X-Corvanta-User-Driven", "0"}}, true, true},
      {{{"Save-Trigger", "timer"}, {"X-Corvanta-User-Driven", "1"}}, false, true},
      {{{"X-Corvanta-User-Driven", "true"}}, true, true},
      {{{"X-Corvanta-User-Driven", "false"}}, false, true},
      {{{"X-Corvanta-User-Driven", " 1"}}, false, false},
      {{}, false, false},
  };
  for (const Trigger& t : triggers) {
    auto [user, known] = UserDrivenFromHeader(With(t.headers));
    EXPECT_EQ(user, t.user);
    EXPECT_EQ(known, t.known);
  }

  const std::string ascii128(128, 'a'), ascii129(129, 'a');
  std::string astral;
  for (int i = 0; i < 64; i++) astral += "\xF0\x9F\x98\x80";
  EXPECT_EQ(SaveIDHeader(With({{"Save-ID", ascii128.c_str()}})), ascii128);
  EXPECT_EQ(SaveIDHeader(With({{"Save-ID", ascii129.c_str()}})), "");
  EXPECT_EQ(SaveIDHeader(With({{"Save-ID", astral.c_str()}})), astral);
  EXPECT_EQ(SaveIDHeader(With({{"Save-ID", (astral + "a").c_str()}})), "");
  EXPECT_EQ(kPayloadTooLargePage.size(), 144u);
}

TEST(Meta, ExtensionListsAndDiscovery) {
  const std::vector<std::string> alone = MetaExtensions(false, true), attached = MetaExtensions(true, true);
  EXPECT_EQ(alone.size(), 17u);
  EXPECT_EQ(attached.size(), 23u);
  EXPECT_EQ(MetaExtensions(false, false).size(), 15u);
  EXPECT_TRUE(std::is_sorted(alone.begin(), alone.end()));
  EXPECT_TRUE(std::is_sorted(attached.begin(), attached.end()));
  EXPECT_EQ(alone[6], "data-guard-v2");
  EXPECT_EQ(alone[14], "unsaved-report-v1");
  EXPECT_EQ(WithExtension({"a", "b", "c"}, "b"), (std::vector<std::string>{"a", "b", "b", "c"}));

  EXPECT_TRUE(SameOriginDiscovery(With({})));
  EXPECT_TRUE(SameOriginDiscovery(With({{"Sec-Fetch-Site", "none"}, {"Origin", "http://notes.fernwick.localhost:1"}})));
  EXPECT_FALSE(SameOriginDiscovery(With({{"Sec-Fetch-Site", "same-site"}})));
  EXPECT_FALSE(SameOriginDiscovery(With({{"Origin", "http://other.fernwick.localhost:1"}})));
}

}  // namespace
}  // namespace fernwick::servedfront
