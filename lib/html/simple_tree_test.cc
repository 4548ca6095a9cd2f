#include "lib/html/simple_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/html/lean.h"
#include "lib/html/parse.h"
#include "lib/html/test_corpus.h"
#include "lib/html/simple_tree_check.h"
#include "lib/html/tree_compare.h"

namespace html {
namespace {

TEST(SimpleTree, PlainPagesAreTakenAndEqualTheFullParse) {
  const std::string_view cases[] = {
      "<!DOCTYPE html>\n<html lang=en><head><title>T &amp; U</title>\n<meta charset=utf-8>\n</head>\n"
      "<body class=x>\n<h1 id=t>Hello</h1><p>a <b>b</b> <i>c</i></p></body></html>\n",
      "<!doctype html><html><head></head><body></body></html>",
      "\xEF\xBB\xBF<!-- a --><!DOCTYPE html><!--b--><html><!--c--><head><!--d--></head><!--e-->\n<body>x</body>\n"
      "<!--f--></html><!--g-->\n",
      "<html><head></head><body><p>quirks without a doctype</p></body></html>",
      "<!DOCTYPE html><html><head><script>if (a < b) x = '</p>';</script><style>p > a {}</style></head>"
      "<body><script>var s = '<!-- <script>';</script></body></html>",
      "<!DOCTYPE html><html><head></head><body><pre>\nkept\n</pre><textarea>\n&lt;b&gt;</textarea>"
      "<listing>\n\nx</listing></body></html>",
      "<!DOCTYPE html><html><head></head><body><ul><li>1</li><li>2<ul><li>2.1</li></ul></li></ul>"
      "<dl><dt>t</dt><dd>d</dd></dl></body></html>",
      "<!DOCTYPE html><html><head></head><body><div a=1 B=\"x&quot;y\" c='&amp' d=&notit;>&notit; &#65;&#x42;"
      "</div><br/><img src=a.png><input disabled><hr></body></html>",
      "<!DOCTYPE html><html><head></head><body><form><button onclick=\"go()\">x</button></form>"
      "<my-widget data-x=1><span>y</span></my-widget><div/>z</div></body></html>",
      "<!DOCTYPE html><html><head></head><body>\r\nline\r\n<p title='a\r\nb'>c\rd</p></body></html>",
      "<!DOCTYPE html><html><head></head><body><p>open at the end",
      "<!DOCTYPE html><html><head></head><body><script>never closed",
      "<!DOCTYPE html><html><head></head><body><iframe><p>x</p></iframe><xmp><b></xmp><noembed><i></noembed>"
      "<title>&amp;</title></body></html>",
      "<!DOCTYPE html><html><head></head><body><a href=x><b>1</b></a><a href=y>2</a></body></html>\n\n",
      "<!DOCTYPE html><html><head></head><body><!x><?php echo 1 ?></ x><p>&#x20AC;&#xA0;&#x1F600;</p>"
      "</body></html>",
      "<!DOCTYPE html><html><head></head><body><section><p>a</p></section></body>\n<!--after-->\n</html>",
      "<!DOCTYPE html><html><head></head><body><div><p>lorem </div><ul><li>a<p>b</ul><dl><dt>t</dt><dd>d</dl>"
      "<h2><p>x</h2></body></html>",
      // Start tags that close open list items and paragraphs.
      "<!DOCTYPE html><html><head></head><body><p>a<div>b</div></body></html>",
      "<!DOCTYPE html><html><head></head><body><ul><li>a<li>b<ul><li>c<li>d</ul></ul><li>e<li>f",
      "<!DOCTYPE html><html><head></head><body><dl><dt>a<dd>b<dt>c<dd>d<dd>e</dl></body></html>",
      "<!DOCTYPE html><html><head></head><body><ol><li><p>a<li><div>b<li><span>c</span><li><address>d<li>e</ol>"
      "</body></html>",
      "<!DOCTYPE html><html><head></head><body><div><p>a<div>b</div><p>c<ul><li>d</ul><p>e<h2>f</h2><p>g<hr>"
      "<p>h<pre>\ni</pre><p>j<p>k<dl><dt>l</dl><p>m<li>n</div></body></html>",
      "<!DOCTYPE html><html><head></head><body><p>a<span>b<p>c</p><p>d<my-el>e<form><input></form></body></html>",
      "<!DOCTYPE html><html><head></head><body><p>a<button><div>b</div></button>c<div>d</div></body></html>",
      "<!DOCTYPE html><html><head></head><body><ul><li>a<ul><li>b</ul><li>c<li>d<ol><li>e",
  };
  for (std::string_view c : cases) EXPECT_TRUE(testing::TakenAndEqual(c)) << c;
}

// Outlines nested deep whose items and paragraphs are left open are taken
// and equal the full parse, a formatting element left open in an item too
// (it is reopened in the next item).
TEST(SimpleTree, DeepOutlinesWithOpenItemsAreTaken) {
  const struct {
    std::string_view unit;
    bool taken;
  } cases[] = {
      {"<ul><li>a<li>b", true},           {"<ul><li><div>a<li>b", true},
      {"<ol><li><p>a<li>b", true},        {"<section><li>a<li>b", true},
      {"<div><p>a", true},                {"<dl><dt>a<dd>b<div><dd>c<dt>d", true},
      {"<ul><li><b>a</b><i>b<li>c", true},
  };
  for (const auto& c : cases) {
    std::string page = "<!DOCTYPE html><html><head></head><body>";
    for (int i = 0; i < 1500; ++i) page += c.unit;
    EXPECT_EQ(testing::TakenAndEqual(page), c.taken) << c.unit;
  }
}

TEST(SimpleTree, GivesUpWhereTheParserRepairs) {
  using namespace std::string_view_literals;
  const std::string_view cases[] = {
      "<p>no html element",
      "<!DOCTYPE html><html><head></head><body><table><tr>1<td>1</td></tr></table></body></html>",
      "<!DOCTYPE html><html><head></head><body><svg><path/></svg></body></html>",
      "<!DOCTYPE html><html><head></head><body><template><p>x</p></template></body></html>",
      "<!DOCTYPE html><html><head><noscript><p>x</p></noscript></head><body></body></html>",
      "<!DOCTYPE html><html><head></head><body>a\0b</body></html>"sv,
      "<!DOCTYPE html><html><head></head><body>\x01</body></html>",
      "<!DOCTYPE html><html><head></head><body>\xFF</body></html>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head></head><body></body></html>",
      "<!DOCTYPE html><html><head><p>x</p></head><body></body></html>",
      "<!DOCTYPE html><html><head></head>x<body></body></html>",
      "<!DOCTYPE html><html><head></head><body></body>x</html>",
      "<!DOCTYPE html><html><head></head><body><form><form></form></form></body></html>",
      "<!DOCTYPE html><html><head></head><body><div a=1 a=2></div></body></html>",
      "<!DOCTYPE html><html><head></head><body>&#x110000;</body></html>",
      "<!DOCTYPE html><html><head></head><body>&#0;</body></html>",
      "<!DOCTYPE html><html><head></head><body><pre>\r\nx</pre></body></html>",
      "<!DOCTYPE html><html><head></head><body><p>cut <b",
      // main, search and dialog may be special to the full parser. (The
      // repairs the builder takes: simple_tree_repair_test.cc.)
      "<!DOCTYPE html><html><head></head><body><ul><li><main><li>b</main></ul></body></html>",
      "<!DOCTYPE html><html><head></head><body><p>a<main>b</main></body></html>",
  };
  for (std::string_view c : cases) EXPECT_EQ(BuildSimpleTree(c), nullptr) << c;
}

// Pages made of a mix of plain and tricky markup; every one the simple
// builder takes must give the full parser's tree.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Page() {
    std::string out;
    if (Chance(10)) out += "\xEF\xBB\xBF";
    if (Chance(20)) out += "<!--c-->";
    out += Pick({"<!DOCTYPE html>", "<!doctype html>", "", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
                 "<!DOCTYPE html>\n"});
    out += Space();
    out += Pick({"<html>", "<html lang=en>", "<HTML>"});
    out += Space();
    out += "<head>";
    for (int i = Below(4); i-- > 0;) {
      out += Space();
      out += Pick({"<meta charset=utf-8>", "<title>T &amp; &lt;x&gt;</title>", "<link rel=icon href=a>",
                   "<script>let a = 1 < 2 && '</div>';</script>", "<style>a>b{}</style>", "<!--h-->",
                   "<script type=\"application/json\">{\"a\": \"<b>\"}</script>", "<base href=/>"});
    }
    out += Space() + "</head>" + Space() + Pick({"<body>", "<body class=\"a b\">", "<BODY>"});
    Content(&out, 0);
    if (Chance(85)) {
      out += "</body>" + Space();
      if (Chance(30)) out += "<!--after body-->";
      if (Chance(85)) out += "</html>" + Space();
      if (Chance(30)) out += "<!--after html-->" + Space();
    }
    return out;
  }

  // A copy of page with a few bytes changed, cut or doubled.
  std::string Mutate(std::string page) {
    for (int i = Below(3) + 1; i-- > 0 && !page.empty();) {
      size_t at = Below(static_cast<int>(page.size()));
      switch (Below(4)) {
        case 0:
          page.erase(at, Below(6) + 1);
          break;
        case 1:
          page.insert(at, Pick({"<", ">", "</", "&", "\"", "'", "/", "<p>", "</p>", "<li>", "\n", "\r"}));
          break;
        case 2:
          page[at] = "<>/&=\"' a\n"[Below(10)];
          break;
        default:
          page.insert(at, page.substr(at, Below(20)));
          break;
      }
    }
    return page;
  }

 private:
  bool Chance(int percent) { return Below(100) < percent; }
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string Pick(std::initializer_list<std::string_view> items) {
    return std::string(items.begin()[Below(static_cast<int>(items.size()))]);
  }
  std::string Space() { return Pick({"", "", "\n", "  ", "\n  ", "\r\n", "\t"}); }

  std::string Attrs() {
    std::string out;
    for (int i = Below(3); i-- > 0;) {
      out += " " + Pick({"id=a", "class=\"x y\"", "data-n='1'", "title=\"a &amp; b\"", "href=?a=1&b=2",
                         "v=&notin;", "w=&amp=", "onclick=\"go()\"", "disabled", "A=B", "id=b", "x=&#65;"});
    }
    return out;
  }

  void Content(std::string* out, int depth) {
    for (int i = Below(depth < 4 ? 6 : 2); i-- > 0;) {
      int what = Below(10);
      if (what < 3 || depth >= 6) {
        *out += Pick({"text", " ", "\n", "a &amp; b", "&lt;tag&gt;", "&copy 2024", "&#x1F600;", "x < y",
                      "caf\xC3\xA9", "\r\n", "&nbsp;", "&#150;", "a]]>b", "&notit;"});
      } else if (what == 3) {
        *out += Pick({"<br>", "<img src=a.png>", "<hr>", "<input value=1>", "<wbr>", "<br/>", "<!--x-->",
                      "<!---->", "<!-->", "<!x>", "<embed src=a>", "<source src=b>"});
      } else if (what == 4) {
        std::string tag = Pick({"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
        *out += "<" + tag + Attrs() + ">" + Pick({"", "\nx", "a<b>c", "&amp;", "</p>", "<!-- <" + tag + ">"}) +
                "</" + tag + ">";
      } else {
        std::string tag = Pick({"div", "p", "span", "b", "i", "a", "li", "ul", "ol", "dl", "dd", "dt", "h1", "h2",
                                "section", "pre", "form", "button", "main", "search", "em", "nobr", "my-el",
                                "article", "blockquote", "font", "code", "label", "details", "summary", "table",
                                "option", "svg", "center", "listing", "address", "dialog", "figure"});
        *out += "<" + tag + Attrs() + (Chance(5) ? "/>" : ">");
        Content(out, depth + 1);
        if (Chance(92)) *out += "</" + tag + ">";
      }
    }
  }

  std::mt19937 rng_;
};

// The characters the full parser changes or reports are found at every
// offset of a long text, and the plain ones around them are passed.
TEST(SimpleTree, CharacterCheckFindsEachCharacterWhereverItStands) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view chars;
    bool plain;
  };
  const Case cases[] = {
      {"\0"sv, false},       {"\x01", false},       {"\x1F", false},       {"\x7F", false},
      {"\xC2\x80", false},   {"\xC2\x9F", false},   {"\xEF\xBF\xBE", false}, {"\xEF\xB7\x90", false},
      {"\xFF", false},       {"\xC3", false},       {"\xE2\x82", false},   {"\xED\xA0\x80", false},
      {"&#0;", false},       {"&#x110000;", false}, {"&#128;", false},      {"&#65", false},
      {"\t\n\f\r\n", true}, {"&amp;&#65;", true},  {"caf\xC3\xA9", true},  {"\xF0\x9F\x98\x80", true},
      {"\xC2\xA0~ ", true},  {"&#x1F600;", true},
  };
  const std::string filler(40, 'x');
  for (const Case& c : cases) {
    for (size_t at = 0; at <= filler.size(); at++) {
      const std::string page = "<!DOCTYPE html><html><head></head><body>" + filler.substr(0, at) +
                               std::string(c.chars) + filler.substr(at) + "</body></html>";
      EXPECT_EQ(BuildSimpleTree(page) != nullptr, c.plain) << ::testing::PrintToString(std::string(c.chars))
                                                  << " at " << at;
      EXPECT_EQ(PlainInput(page), c.plain) << ::testing::PrintToString(std::string(c.chars)) << " at " << at;
    }
  }
}

TEST(SimpleTree, GeneratedAndMutatedPagesEqualTheFullParse) {
  Generator gen(20261217);
  int taken = 0, total = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string page = gen.Page();
    total++;
    if (testing::TakenAndEqual(page)) taken++;
    std::string mutated = gen.Mutate(page);
    total++;
    if (testing::TakenAndEqual(mutated)) taken++;
    if (HasFailure()) break;
  }
  // The generator makes plain pages often enough for the comparison to mean
  // something.
  EXPECT_GT(taken, total / 5) << taken << " of " << total;
}

// Stops a build after a number of closed elements.
class StopAfter : public TreeWatch {
 public:
  explicit StopAfter(int closes) : left_(closes) {}
  void Started(Node*) override { started_++; }
  bool Closed(Node*) override { return --left_ <= 0; }
  int started() const { return started_; }

 private:
  int left_;
  int started_ = 0;
};

// A build stopped after closes elements: taken exactly when the whole build
// is taken, and then every node it made stands as in the whole tree.
void PartialMatchesWhole(std::string_view input, int closes) {
  std::unique_ptr<Document> whole = BuildSimpleTree(input);
  StopAfter watch(closes);
  std::unique_ptr<Document> part = BuildSimpleTree(input, &watch);
  ASSERT_EQ(part == nullptr, whole == nullptr) << "closes " << closes << " input: " << input;
  if (!part) return;
  EXPECT_FALSE(whole->partial());
  EXPECT_EQ(testing::PrefixDifference(*part, *whole), "") << "closes " << closes << " input: " << input;
}

TEST(SimpleTree, PartialBuildsHoldTheWholeTreesFirstNodes) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>T</title><script type=\"application/json\">{}</script></head>\n"
      "<body><div id=a><p>one <b>two</b></div><pre>\nx</pre>\n<ul><li>a</li><li>b<p>c</li></ul><form><p>f</p></form>"
      "<p id=last>tail &amp; more</p><!--c--></body>\n</html>\n";
  StopAfter watch(3);  // title, script, head
  std::unique_ptr<Document> part = BuildSimpleTree(page, &watch);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->partial());
  EXPECT_EQ(part->body(), nullptr);  // nothing after the head was made
  // The html element's end tag was still recorded while skimming.
  EXPECT_EQ(part->document_element()->end_tag().begin, page.rfind("</html>"));
  for (int closes = 1; closes < 20; ++closes) PartialMatchesWhole(page, closes);
  // Markup after the stop that the builder does not take still fails the build.
  for (std::string_view tail : {"<table></table>", "<p>a<div>b</div>", "<head>&#10;</head>", "<b>1<i>2</b>",
                                "<div a=1 a=2></div>", "<pre>&#10;x</pre>", "<form>a</form>", "&#0;"}) {
    std::string bad = "<!DOCTYPE html><html><head><title>T</title></head><body><h1>x</h1>" + std::string(tail) +
                      "</body></html>";
    StopAfter stop(1);
    EXPECT_EQ(BuildSimpleTree(bad, &stop) == nullptr, BuildSimpleTree(bad) == nullptr) << bad;
  }
}

TEST(SimpleTree, PartialBuildsOfGeneratedPagesHoldTheWholeTreesFirstNodes) {
  Generator gen(20261218);
  for (int i = 0; i < 2000 && !HasFailure(); ++i) {
    std::string page = i % 2 ? gen.Mutate(gen.Page()) : gen.Page();
    PartialMatchesWhole(page, 1 + i % 9);
  }
}

// Stops a build after a number of closed elements and may leave the rest
// unread.
class LeaveAfter : public StopAfter {
 public:
  using StopAfter::StopAfter;
  bool LeavesRest() const override { return true; }
};

// A build that may leave the rest unread: taken whenever the whole build is
// taken, and then, or whenever it stopped reading early, every node it made
// stands as in the full parser's tree (the end tags of the elements it left
// open aside). Answers whether it left the rest unread.
bool LeftRestMatchesFullParse(std::string_view input, int closes) {
  LeaveAfter watch(closes);
  std::unique_ptr<Document> part = BuildSimpleTree(input, &watch);
  if (BuildSimpleTree(input) != nullptr) {
    EXPECT_NE(part, nullptr) << "closes " << closes << " input: " << input;
  }
  if (!part) return false;
  auto full = ParseWithFullParser(input);
  EXPECT_TRUE(full.has_value());
  if (!full) return false;
  EXPECT_EQ(testing::PrefixDifference(*part, **full, true), "") << "closes " << closes << " input: " << input;
  // The html element's end tag is recorded only by a build that read on.
  const Node* html = part->document_element();
  return part->partial() && html != nullptr && html->end_tag() == kNoSpan;
}

TEST(SimpleTree, BuildsThatLeaveTheRestHoldTheFullParsersFirstNodes) {
  auto page = [](std::string_view before, std::string_view tail) {
    return "<!DOCTYPE html><html><head><title>T</title></head><body>" + std::string(before) + "<h1>x</h1>" +
           std::string(tail) + "</body></html>";
  };
  // Closes: title, head, h1. Whatever follows the h1 cannot change it or
  // anything before it: the rest is left unread, plain or not.
  for (std::string_view tail : std::initializer_list<std::string_view>{"<p>plain</p>", "<table><tr><td>1</td></tr></table>", "<p>a<div>b</div>",
                                "<b>1<i>2</b>3</i>", "<div a=1 a=2></div>", "&#0;", std::string_view("\0x", 2),
                                "\xFF", "<svg><p>x</svg>", "<template><p></template>", "<select><option>1</select>",
                                "</div></span>", "<a href=x>1<a>2</a>", "<form><form></form>", "<head><title>U</title>",
                                "<p>1</body><p>2", "</html><p>after"}) {
    EXPECT_TRUE(LeftRestMatchesFullParse(page("<div class=a><p>first</p>", std::string(tail) + "</div>"), 3)) << tail;
    EXPECT_TRUE(LeftRestMatchesFullParse(page("", tail), 3)) << tail;
  }
  // Markup that would change what was made (attributes of html or body,
  // the body taken away by a frameset, nodes moved out of an open
  // formatting element), or a stop before the body: the rest is read and
  // judged, and markup the builder does not take fails the build.
  const std::string reaching[] = {page("", "<body class=x><table></table>"), page("", "<HTML lang=en><table></table>"),
                                  page("", "<frameset></frameset>"), page("<b>", "<div>y</b></div>"),
                                  page("<b>", "</b><p>plain</p>")};
  for (const std::string& input : reaching) {
    LeaveAfter watch(3);
    std::unique_ptr<Document> part = BuildSimpleTree(input, &watch);
    EXPECT_EQ(part == nullptr, BuildSimpleTree(input) == nullptr) << input;
    EXPECT_FALSE(LeftRestMatchesFullParse(input, 3)) << input;
  }
  // A stop in the head reads on.
  EXPECT_FALSE(LeftRestMatchesFullParse(page("", "<p>plain</p>"), 1));
  // Characters read before the stop still count.
  EXPECT_EQ(BuildSimpleTree(page("&#0;", "<p>plain</p>"), std::make_unique<LeaveAfter>(3).get()), nullptr);
}

TEST(SimpleTree, BuildsOfGeneratedPagesThatLeaveTheRestHoldTheFullParsersFirstNodes) {
  Generator gen(20261219);
  int left = 0;
  for (int i = 0; i < 2000 && !HasFailure(); ++i) {
    std::string page = i % 2 ? gen.Mutate(gen.Page()) : gen.Page();
    if (LeftRestMatchesFullParse(page, 1 + i % 9)) left++;
  }
  EXPECT_GT(left, 100);
}

// LeaveAfter told by its caller that the whole input is plain.
class LeaveAfterPlain : public LeaveAfter {
 public:
  using LeaveAfter::LeaveAfter;
  bool InputPlain() const override { return true; }
};

// Where the caller knows the whole input plain, a build that leaves the
// rest unread checks none of it, and makes what it makes otherwise.
TEST(SimpleTree, BuildsOfInputsKnownPlainAreTheBuildsThatCheckThem) {
  Generator gen(20261220);
  int plain = 0;
  for (int i = 0; i < 2000 && !HasFailure(); ++i) {
    const std::string page = i % 2 ? gen.Mutate(gen.Page()) : gen.Page();
    if (!PlainInput(page)) continue;
    plain++;
    LeaveAfter checking(1 + i % 9);
    LeaveAfterPlain known(1 + i % 9);
    std::unique_ptr<Document> checked = BuildSimpleTree(page, &checking), taken = BuildSimpleTree(page, &known);
    ASSERT_EQ(checked == nullptr, taken == nullptr) << page;
    if (!checked) continue;
    EXPECT_EQ(checked->partial(), taken->partial()) << page;
    EXPECT_EQ(testing::PrefixDifference(*taken, *checked, false), "") << page;
  }
  EXPECT_GT(plain, 100);
}

TEST(SimpleTree, CorpusPagesEqualTheFullParse) {
  for (const auto& [name, bytes] : testing::CorpusPages()) testing::TakenAndEqual(bytes);
}

TEST(SimpleTree, LeanBuildsHoldElementsAndRawTextOfTheWholeTree) {
  const std::string_view cases[] = {
      "<!DOCTYPE html><html><head><title>T &amp; U</title><!--c--><script>a < b && '</p>'</script>"
      "<style>p > a {}</style></head>\n<body>\n<p>a &amp; <b>b</b><!--x--></p><textarea>\n&lt;x</textarea>"
      "<pre>\nkept</pre><iframe><p>x</iframe><xmp><b></xmp><script></script></body></html>\n<!--after-->",
      "<!DOCTYPE html><html><head></head><body><pre>&#10;x</pre></body></html>",
      "<!DOCTYPE html><html><head></head><body><pre>\r\nx</pre></body></html>",
      "<!DOCTYPE html><html><head></head><body><form>a</form></body></html>",
      "<!DOCTYPE html><html><head></head><body><form><p>a</p></form>b</body></html>",
      "<!DOCTYPE html><html><head> &#32; </head><body></body></html>",
      "<!DOCTYPE html><html><head>&#10;x</head><body></body></html>",
      "<!DOCTYPE html><html><head></head><body><script>never closed",
  };
  for (std::string_view c : cases) testing::LeanMatchesWhole(c);
  Generator gen(20261219);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    testing::LeanMatchesWhole(i % 2 ? gen.Mutate(gen.Page()) : gen.Page());
  }
  for (const auto& [name, bytes] : testing::CorpusPages()) testing::LeanMatchesWhole(bytes);
}

// Prunes from the start: reads every n-th started element whole and drops
// every closed element that holds none of them.
class KeepEvery : public TreeWatch {
 public:
  explicit KeepEvery(int n) : n_(n) {}
  void Started(Node*) override { started_++; }
  bool Closed(Node*) override { return false; }
  bool Prunes() const override { return true; }
  // Elements without a tag of their own (reopened, implied) are found by
  // their spans no more, so they are not read whole.
  bool Whole(const Node* el) override {
    if (started_ % n_ != 0 || el->start_tag() == kNoSpan) return false;
    kept_.push_back(el->start_tag());
    kept_nodes_.push_back(el);
    return true;
  }
  // An element holds a kept one when it is one of its ancestors (those
  // without a tag of their own too: their spans say nothing of that).
  bool Drop(const Node* el) override {
    for (const Node* k : kept_nodes_) {
      for (const Node* up = k; up != nullptr; up = up->parent()) {
        if (up == el) return false;
      }
    }
    return true;
  }
  const std::vector<Span>& kept() const { return kept_; }

 private:
  int n_;
  int started_ = 0;
  std::vector<Span> kept_;
  std::vector<const Node*> kept_nodes_;  // never dropped, so they stay valid
};

// A pruned build is taken exactly when the whole build is; each element it
// read whole equals the whole tree's, and it keeps no other element but
// those above them and the ones never closed.
void PrunedMatchesWhole(std::string_view input, int n) {
  std::unique_ptr<Document> whole = BuildSimpleTree(input);
  KeepEvery watch(n);
  std::unique_ptr<Document> part = BuildSimpleTree(input, &watch);
  ASSERT_EQ(part == nullptr, whole == nullptr) << "input: " << input;
  if (!part) return;
  EXPECT_TRUE(part->partial());
  auto by_start = [](const Document& d, Span s) -> const Node* {
    for (const Node* x = d.root(); x != nullptr; x = NextInTree(x, d.root())) {
      if (x->is_element() && x->start_tag() == s) return x;
    }
    return nullptr;
  };
  for (Span s : watch.kept()) {
    const Node* a = by_start(*part, s);
    const Node* b = by_start(*whole, s);
    ASSERT_TRUE(a != nullptr && b != nullptr) << "input: " << input;
    EXPECT_EQ(testing::SubtreeDifference(a, b), "") << "input: " << input;
  }
  for (const Node* x = part->root(); x != nullptr; x = NextInTree(x, part->root())) {
    // html and body are never closed by the build; elements without an end
    // tag may be open still.
    if (!x->is_element() || x->end_tag() == kNoSpan || x->tag() == "html" || x->tag() == "body") continue;
    bool needed = false;
    for (Span s : watch.kept()) {
      const Node* k = by_start(*part, s);
      for (const Node* up = k; up != nullptr && !needed; up = up->parent()) needed = up == x;
      for (const Node* up = x; up != nullptr && !needed; up = up->parent()) needed = up == k;
    }
    EXPECT_TRUE(needed) << testing::Describe(x) << " kept in input: " << input;
  }
}

TEST(SimpleTree, PrunedBuildsKeepWhatTheWatchReads) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>T</title><script>a < b</script></head>\n"
      "<body><div id=a><p>one <b>two</b><!--c--></p></div><pre>\nx</pre>\n<ul><li>a</li><li>b<br>c</li></ul>"
      "<textarea>\n&lt;t</textarea><form><p>f</p></form><p id=last>tail &amp; more</p><!--c--></body>\n</html>\n";
  for (int n = 1; n < 12; ++n) PrunedMatchesWhole(page, n);
  Generator gen(20261220);
  for (int i = 0; i < 2000 && !HasFailure(); ++i) {
    PrunedMatchesWhole(i % 2 ? gen.Mutate(gen.Page()) : gen.Page(), 2 + i % 7);
  }
}

// Prunes from the start and reads whole the first element of one name;
// with skips, passes over whatever holds none of that name.
class KeepFirstOf : public TreeWatch {
 public:
  KeepFirstOf(std::string name, bool skips) : name_(std::move(name)), skips_(skips) {}
  void Started(Node* el) override {
    if (first_ == nullptr && el->tag() == name_ && el->start_tag() != kNoSpan) first_ = el;
  }
  bool Closed(Node*) override { return false; }
  bool Prunes() const override { return true; }
  bool Whole(const Node* el) override { return el == first_; }
  bool Drop(const Node* el) override {
    for (const Node* up = first_; up != nullptr; up = up->parent()) {
      if (up == el) return false;
    }
    return true;
  }
  bool Skips() const override { return skips_; }
  bool Wanted(const Token& tag, std::string_view) const override { return first_ == nullptr && tag.name == name_; }
  void ReadTo(size_t offset) override {
    if (first_ == nullptr) read_to.push_back(offset);
  }
  std::vector<size_t> read_to;  // what ReadTo told before the first match

 private:
  std::string name_;
  bool skips_;
  Node* first_ = nullptr;
};

// A build that passes over elements is taken exactly when the one that
// makes and drops them is, and makes the same tree.
TEST(SimpleTree, BuildsThatPassOverElementsEqualBuildsThatMakeThem) {
  using namespace std::string_view_literals;
  const std::string pages[] = {
      "<!DOCTYPE html><html><head></head><body><div><p>a<b>b</b></p></div><ul><li>x<li>y</ul><main><div>"
      "<span>s</span><p id=f>f <i>i</i></p></div></main></body></html>",
      "<!DOCTYPE html><html><head></head><body><b><b><b><i>x</i></b></b></b><p>a<div>b</div><p id=f>f</p>",
      "<html><head></head><body><table><tr><td>x</td></tr></table><h2><h3>y</h3></h2><pre>\r\nz</pre>"
      "<p id=f>f</p></body></html>",
      "<!DOCTYPE html><html><head></head><body><a>x<a>y</a></a><nobr>x<nobr>y</nobr></nobr><div><p>z</p>"
      "</div><b><b><b><b>w</b></b></b></b><span><p id=f>f</p></span></body></html>",
      // Bytes the scan ahead leaves to the tokenizer, or reads past quickly.
      "<!DOCTYPE html><body><div title=\"a>b\" data-x='<p>' c=<li>><span>s</span></div><p id=f>f</p>",
      "<!DOCTYPE html><body><div><!-- <p> --><span>x</span><!--></div><p>f</p><!-- <li> -->",
      "<!DOCTYPE html><body><div><![CDATA[<p>]]><?x <b>?></ span></div><p>f</p>",
      "<!DOCTYPE html><body><div><script>var p = \"<p>\";</script><style>p>b{}</style><textarea><p>"
      "</textarea><title><p></title><xmp><li></xmp></div><p>f</p><li>l</li><textarea>t</textarea>",
      "<!DOCTYPE html><body><div><span>x</span><p class=\"f",
      "<!DOCTYPE html><body><div><span>x</span></div><p",
      "<!DOCTYPE html><body><div><span a=",
      "<!DOCTYPE html><body><div><span>x</span></div></p",
      std::string("<!DOCTYPE html><body><div>a\0b<span x=\"\0\">s</span><i\0>z</i\0></div><p>f</p>"sv),
      "<!DOCTYPE html>\r\n<body>\r\n<div\r\nclass=a\r\n>\r\n<span>s</span\r\n>\r\n</div>\r\n<p>f</p>\r\n",
      "<!DOCTYPE html><body><DIV><Span>x</SPAN></div><div a=1 A=2><span>y</span></div><P>f</P><my-EL>e</my-el>",
      "<!DOCTYPE html><body><div a=1 a=2><span>x</span></div><div></div/><br/><p/>f</p><my-el/>m</my-el>",
  };
  Generator gen(20261221);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    const std::string page = i < static_cast<int>(std::size(pages)) ? pages[i]
                             : i % 2                                ? gen.Mutate(gen.Page())
                                                                    : gen.Page();
    for (const char* name : {"p", "li", "span", "b", "textarea", "my-el"}) {
      KeepFirstOf skipping(name, true), making(name, false);
      std::unique_ptr<Document> skipped = BuildSimpleTree(page, &skipping);
      std::unique_ptr<Document> made = BuildSimpleTree(page, &making);
      ASSERT_EQ(skipped == nullptr, made == nullptr) << name << " in " << page;
      if (skipped) {
        EXPECT_EQ(testing::FirstDifference(*skipped, *made), "") << name << " in " << page;
      }
    }
  }
}

// What a build passing over elements tells of how far it read lies before
// the first element it looks for, counted from the input's start; a long
// run of elements is told as it is read, not only once it is passed.
TEST(SimpleTree, ABuildTellsHowFarItReadBeforeWhatItLooksFor) {
  std::string rows;
  for (int i = 0; rows.size() < (1 << 20); i++) rows += "<li data-id=\"" + std::to_string(i) + "\">row</li>\n";
  const std::string list = "<!DOCTYPE html><html><head></head><body><ul>" + rows + "</ul><my-w>w</my-w></body></html>";
  std::vector<std::string> pages = {list, "\xEF\xBB\xBF" + list};
  Generator gen(20261222);
  for (int i = 0; i < 300; ++i) {
    std::string page = i % 2 ? gen.Mutate(gen.Page()) : gen.Page();
    const size_t body_end = page.rfind("</body>");
    page.insert(body_end == std::string::npos ? page.size() : body_end, "<my-w>w</my-w>");
    pages.push_back(std::move(page));
  }
  for (size_t i = 0; i < pages.size() && !HasFailure(); ++i) {
    KeepFirstOf watch("my-w", true);
    if (!BuildSimpleTree(pages[i], &watch)) continue;
    const size_t wanted = pages[i].find("<my-w");
    for (size_t offset : watch.read_to) EXPECT_LE(offset, wanted) << pages[i];
    if (i < 2) {
      // (Told every 256 KiB or so of a read, and once it is passed.)
      EXPECT_GE(watch.read_to.size(), 4u);
      EXPECT_EQ(watch.read_to.empty() ? 0 : watch.read_to.back(), wanted);
    }
  }
}

TEST(SimpleTree, ParseLeanFallsBackToTheWholeTree) {
  // Not plain: the full parser's tree, text and comments kept.
  auto doc = ParseLean("<p>a<!--c--><table><td>b</table>");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)->body()->TextContent(), "ab");
  auto plain = ParseLean("<!DOCTYPE html><html><head></head><body><p>a<script>s()</script></p></body></html>");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)->body()->TextContent(), "s()");
}

}  // namespace
}  // namespace html
