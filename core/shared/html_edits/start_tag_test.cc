#include "core/shared/html_edits/start_tag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/base/strings.h"

namespace fernwick::htmlutil {
namespace {

// Pages that carry none of the injected attributes, in LF and CRLF forms.
std::vector<std::string> Pages() {
  std::vector<std::string> lf = {
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>t</title></head>\n<body>x</body>\n</html>\n",
      "\xEF\xBB\xBF<!doctype html>\n<HTML LANG='en' class=dark data-x>\n<body></body></HTML>\n",
      "<html>\n<body></body>\n</html>",
      "<!-- <html lang=\"c\"> -->\n<script>s = '<html x>'</script>\n<html\n  lang=en\n  documentid=\"p1\">\n</html>\n",
      "<html lang=\"en\"data-glued=\"1\" title='a>b'>\n</html>\n",
      "<html =odd a= b=\"\" fernwickid='old'>x",
  };
  std::vector<std::string> pages = lf;
  for (const std::string& p : lf) pages.push_back(base::ReplaceAll(p, "\n", "\r\n"));
  return pages;
}

using Edit = std::function<std::string(std::string)>;

TEST(StartTag, StripTokenUndoesEveryInjectionOnLfAndCrlfPages) {
  const Edit token = [](std::string d) { return InjectToken(std::move(d), "tok-1"); };
  const Edit token2 = [](std::string d) { return InjectToken(std::move(d), "a\"b&c<d>'e"); };
  const Edit empty_token = [](std::string d) { return InjectToken(std::move(d), ""); };
  const Edit etag = [](std::string d) { return InjectDocumentETag(std::move(d), "0123456789abcdef"); };
  const Edit app = [](std::string d) { return InjectAppID(std::move(d), "app-1"); };
  const std::vector<std::vector<Edit>> sequences = {
      {token},
      {etag},
      {app},
      {token, etag, app},
      {app, etag, token},
      {etag, token, etag, token2, app, app},
      {empty_token, etag},
  };
  for (const std::string& page : Pages()) {
    ASSERT_TRUE(HasHTMLTag(page)) << page;
    for (size_t i = 0; i < sequences.size(); i++) {
      std::string doc = page;
      for (const Edit& e : sequences[i]) doc = e(doc);
      EXPECT_NE(doc, page) << "sequence " << i << " changed nothing in " << page;
      EXPECT_EQ(StripToken(doc), page) << "sequence " << i << " on " << page;
    }
  }
}

TEST(StartTag, InjectedAttributesComeFirstInTheRealTag) {
  const std::string page = "<!-- <html> -->\r\n<html lang=\"en\" savetoken=\"old\">\r\n</html>";
  EXPECT_EQ(InjectToken(page, "new"),
            "<!-- <html> -->\r\n<html savetoken=\"new\" fernwicktoken=\"new\" lang=\"en\">\r\n</html>");
  // Values are escaped with the five HTML escapes; the attributes stay on
  // the tag even with a ">" in the value.
  EXPECT_EQ(InjectToken("<html>", "a\"b&c<d>'e"),
            "<html savetoken=\"a&#34;b&amp;c&lt;d&gt;&#39;e\" fernwicktoken=\"a&#34;b&amp;c&lt;d&gt;&#39;e\">");
  EXPECT_EQ(InjectToken("<html>", ""), "<html savetoken=\"\" fernwicktoken=\"\">");
  // Injecting twice leaves one attribute with the latest value.
  std::string twice = InjectDocumentETag(InjectDocumentETag("<html DocumentETag=x lang=en>", "aaa"), "bbb");
  EXPECT_EQ(twice, "<html documentetag=\"bbb\" lang=en>");
  EXPECT_EQ(InjectAppID("<html>", "notes"), "<html data-wisp-app=\"notes\">");
  EXPECT_EQ(InjectAppID("<html data-wisp-app=old>", ""), "<html data-wisp-app=old>");
  // Without an <html> tag nothing changes.
  for (const char* doc : {"<p>x</p>", "<html", "<!-- <html> no end", "<html lang=\"x>"}) {
    EXPECT_EQ(InjectToken(doc, "t"), doc);
    EXPECT_EQ(InjectDocumentETag(doc, "t"), doc);
    EXPECT_EQ(InjectAppID(doc, "t"), doc);
    EXPECT_EQ(SetFernwickID(doc, "t"), doc);
  }
}

TEST(StartTag, StripCases) {
  struct Case {
    const char* doc;
    std::string (*strip)(std::string);
    const char* want;
  } cases[] = {
      {"<html SaveToken=\"x\" lang=en>", StripToken, "<html lang=en>"},
      {"<html savetoken lang=en>", StripToken, "<html lang=en>"},
      {"<html savetoken = \"x\"\r\n lang=en>", StripToken, "<html\r\n lang=en>"},
      {"<html savetoken=\"a\" SAVETOKEN='b' savetoken=c fernwicktoken=d>", StripToken, "<html>"},
      {"<html sitevisibility=\"team\" documentid=\"i\" fernwickid=j>", StripToken,
       "<html documentid=\"i\" fernwickid=j>"},
      {"<html data-wisp-app=a documentetag=b lang=en>", StripToken, "<html lang=en>"},
      // Not preceded by white space, or a longer name: left alone.
      {"<html lang=\"en\"savetoken=\"x\">", StripToken, "<html lang=\"en\"savetoken=\"x\">"},
      {"<html data-savetoken=\"x\" savetokens=y>", StripToken, "<html data-savetoken=\"x\" savetokens=y>"},
      // Only the <html> tag is edited.
      {"<!-- <html savetoken=1> --><html savetoken=2><body savetoken=3>", StripToken,
       "<!-- <html savetoken=1> --><html><body savetoken=3>"},
      {"<html documentetag=a DOCUMENTETAG='b' documentetags=c>", StripDocumentETag, "<html documentetags=c>"},
      {"<html Data-Wisp-App=\"a\" data-wisp-app>", StripAppID, "<html>"},
      {"<html DocumentId=\"a\" FERNWICKID='b' lang=x>", StripFernwickID, "<html lang=x>"},
      {"<html savetoken=x>", StripFernwickID, "<html savetoken=x>"},
      // Nothing to strip.
      {"<html lang=en><body savetoken=3>", StripToken, "<html lang=en><body savetoken=3>"},
      {"<p savetoken=1>no root tag</p>", StripToken, "<p savetoken=1>no root tag</p>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.strip(c.doc), c.want) << c.doc;
    // What StripToken would change is told without it.
    if (c.strip == StripToken) {
      EXPECT_EQ(CarriesServedAttrs(c.doc), std::string_view(c.want) != c.doc) << c.doc;
    }
  }
}

TEST(StartTag, NothingToStripHandsBackTheSameBuffer) {
  // Long enough to live on the heap, so a moved-through string keeps its data.
  std::string doc = "<html lang=\"en\"><body>" + std::string(200, 'x') + "</body></html>";
  const char* data = doc.data();
  std::string out = StripToken(std::move(doc));
  EXPECT_EQ(out.data(), data);
  data = out.data();
  out = StripFernwickID(std::move(out));
  EXPECT_EQ(out.data(), data);
}

TEST(PageId, ReadCases) {
  struct Case {
    const char* doc;
    const char* want;
  } cases[] = {
      {"<html documentid=\"abc\">", "abc"},
      {"<html DocumentID='abc'>", "abc"},
      {"<html lang=en documentid=abc>", "abc"},
      {"<html documentid=abc lang=en>", "abc"},
      {"<html fernwickid=\"old\" documentid=\"new\">", "new"},
      {"<html fernwickid=\"old\">", "old"},
      {"<html documentid = \"abc\">", ""},
      {"<html documentid=\"a&amp;b\">", "a&amp;b"},
      {"<html documentid=\"\">", ""},
      {"<html data-documentid=\"x\">", ""},
      {"<!-- <html documentid=\"c\"> --><html>", ""},
      {"<p documentid=\"x\">", ""},
      {"<html\r\ndocumentid=\"crlf\"\r\n>", "crlf"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFernwickID(c.doc), c.want) << c.doc;
}

TEST(PageId, SetReplacesBothNames) {
  EXPECT_EQ(SetFernwickID("<html fernwickid=\"old\" lang=en DOCUMENTID=\"x\">", "new-id"),
            "<html documentid=\"new-id\" lang=en>");
  std::string doc = SetFernwickID("<!DOCTYPE html>\r\n<html>\r\n</html>", "p-1");
  EXPECT_EQ(ReadFernwickID(doc), "p-1");
  EXPECT_EQ(StripFernwickID(doc), "<!DOCTYPE html>\r\n<html>\r\n</html>");
  // The page id survives a token strip.
  EXPECT_EQ(ReadFernwickID(StripToken(InjectToken(doc, "t"))), "p-1");
}

}  // namespace
}  // namespace fernwick::htmlutil
