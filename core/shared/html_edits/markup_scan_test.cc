#include "core/shared/html_edits/markup_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shared/html_edits/start_tag.h"

namespace fernwick::htmlutil {
namespace {

// The text of the document's <html> start tag, or "" when there is none.
std::string TagText(std::string_view doc) {
  std::optional<TagSpan> t = FindHtmlStartTag(doc);
  if (!t) return "";
  return std::string(doc.substr(t->open, t->close - t->open + 1));
}

TEST(FindHtmlStartTag, FindsTheRealTag) {
  const std::string real = R"(<html lang="r">)";
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"<html>", "<html>"},
      {R"(<HTML LANG="EN" Class=a>x)", R"(<HTML LANG="EN" Class=a>)"},
      {"<Html\tdata-x=1>", "<Html\tdata-x=1>"},
      {"<html\r\n  lang=en\r\n>", "<html\r\n  lang=en\r\n>"},
      {"\xEF\xBB\xBF<!DOCTYPE html>\n" + real, real},
      // Quotes of both kinds hide ">" inside the tag.
      {R"(<html lang="a>b" x='c>d'>)", R"(<html lang="a>b" x='c>d'>)"},
      {R"(<html title='it"s'>)", R"(<html title='it"s'>)"},
      // A "<html" in places the tokenizer does not read as a tag.
      {"<!-- <html lang=\"c\"> -->" + real, real},
      {"<!--><html lang=\"c\">-->" + real, "<html lang=\"c\">"},  // "<!-->" is a whole comment
      {"<!--->" + real, real},
      {"<!-- a --!>" + real, real},
      {"<!DOCTYPE <html x>" + real, real},
      {"<?xml version=\"1.0\" <html ?>" + real, real},
      {"<!x <html> >" + real, real},
      {"</x <html> >" + real, real},
      {"</3 <html> >" + real, real},
      {"</html>" + real, real},
      {"<html/><html/ lang=x>" + real, real},
      {"<htmlx lang=x>" + real, real},
      {"<meta content=\"<html lang=x>\">" + real, real},
      {"<div title='<html lang=x>' a=<html>" + real, real},
      // Raw text before the tag.
      {"<script>var s = \"<html lang=x>\";</script>" + real, real},
      {"<SCRIPT type=module>if (a<html) {}</script >" + real, real},
      {"<script><!-- <script> </script> <html a> --></script>" + real, real},
      {"<script><!-- </script><html lang=\"e\">", "<html lang=\"e\">"},
      {"<script>x</scripts><html a></script>" + real, real},
      {"<style>/* <html lang=x> */</style>" + real, real},
      {"<title><html lang=x></TITLE>" + real, real},
      {"<textarea><html></textarea/>" + real, real},
      {"<noscript><html lang=x></noscript>" + real, real},
      {"<iframe srcdoc=x><html lang=x></iframe>" + real, real},
      {"<xmp><html></xmp><noembed><html></noembed><noframes><html></noframes>" + real, real},
  };
  for (const Case& c : cases) EXPECT_EQ(TagText(c.doc), c.want) << c.doc;
}

TEST(FindHtmlStartTag, NoTag) {
  const char* cases[] = {
      "",
      "<p>hello</p>",
      "<htm>",
      "<htmlx>",
      "<html/>",
      "<html",                           // five bytes at the very end
      "<html lang=\"en>",                // unbalanced quote
      "<html lang=it's>",                // a quote anywhere counts
      "<!-- never closed <html lang=x>",  // an open comment swallows the rest
      "<!DOCTYPE html <html",
      "<script>document.write('<html lang=x>')",  // script never ends
      "<plaintext><html>",
      "<title><html></title",
      "<meta content=\"<html>",
      "<html-x>",
  };
  for (const char* doc : cases) {
    EXPECT_EQ(TagText(doc), "") << doc;
    EXPECT_FALSE(HasHTMLTag(doc)) << doc;
  }
}

TEST(IsCompleteHTMLDocument, Cases) {
  struct Case {
    const char* doc;
    bool want;
  } cases[] = {
      {"<html><body></body></html>", true},
      {"<html></HTML  \r\n>", true},
      {"<!-- </html> --><html><script>a</script></html>\n", true},
      {"<html><!-- </html> -->", false},
      {"<html><script>\"</html>\"</script>", false},
      {"<html><style></html></style>", false},
      {"<html><textarea></html></textarea>", false},
      {"<html><title></html></title>", false},
      {"<html><div title=\"</html>\">", false},
      {"<html></html foo>", false},
      {"<html></html/>", false},
      {"<html><!-- open </html>", false},
      {"</html><html>", false},
      {"no tag</html>", false},
      {"<html", false},
      {"<html><!-- a --!> </html>", true},
      {"<html><!-- a -- > --!> </html>", true},
      {"<html><!-- a -- ! > </html>", false},
      {"<html><!--> </html>", true},
      {"<html><!---> </html>", true},
      {"<html><!-- -</html>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCompleteHTMLDocument(c.doc), c.want) << c.doc;
}

}  // namespace
}  // namespace fernwick::htmlutil
