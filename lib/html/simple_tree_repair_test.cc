// The simple tree builder takes pages the full parser repairs in the common
// ways (formatting elements closed too early and reopened, end tags closing
// elements left open, stray end tags ignored or made elements) and builds
// exactly the full parser's tree; rarer repairs still give up.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"
#include "lib/html/simple_tree_check.h"
#include "lib/html/tree_compare.h"

namespace html {
namespace {

constexpr std::string_view kPageStart = "<!DOCTYPE html><html><head></head><body>";

TEST(SimpleTreeRepairs, CommonRepairsAreTakenAndEqualTheFullParse) {
  const std::string_view bodies[] = {
      // Formatting elements closed by a list item, a block or an end tag
      // are reopened (as copies with their attributes) where text or an
      // inline element comes next.
      "<ul><li><b>a<li>b</ul>",
      // Elements left open at the end of the body.
      "<p>a<p>b",
      "<li>a<li>b",
      "<ul><li><b class=x>a</b><i id=y>b<li>c<li><span>d</span></ul>",
      "<p><i>a<div>b</div>c",
      "<div><b>a</div>b<p>c",
      "<div><em><strong>a</div><img src=x><input><br><button>b</button><xmp>c</xmp>",
      "<p><a href=1>x<p>y</a>z",
      // Reopening is not done by blocks, list items, hr or elements of the
      // head.
      "<p><b>a<p><ul><li><hr><script>s</script><meta charset=utf-8><param>x",
      // Misnested formatting elements without a block between them.
      "<b>1<i>2</b>3</i>4",
      "<b><i><u>a</b>b</u>c</i>d",
      "<a href=x><b>a</a>b</b>",
      "<b>a<span>b</b>c</span>d",
      // The three-of-a-kind limit: a fourth equal element drops the first
      // from the list; its end tag is then ignored.
      "<p><b>1<b>2<b>3<b>4<p>x</b>y</b>z</b>w</b>v",
      "<p><b x=1>1<b x=1>2<b x=2>3<b x=1>4<b x=1>5<p>x",
      "<div><i a=1 b=2>1<i b=2 a=1>2<i a=1 b=2>3<i b=2 a=1>4</div>t",
      // End tags of formatting elements with nothing to close, or whose
      // element the limit took out of the list (closed only when it is the
      // current element).
      "</b>a<b></b></b>x</i>",
      "<p><b>1<b>2<b>3<b>4<i>x</b>y</b>z</b>w</b>v",
      "<p><b>1<b>2<b>3<b>4<span>x</span></b></b></b><em>e</b>v",
      "<nobr>a</nobr><nobr>b<div>c</div>d</nobr>",
      // An a start tag closes the a left open; a nobr start tag the nobr.
      "<a href=1>x<a href=2>y</a>z",
      "<a><a></a></a>",
      "<a href=1><b>x<a href=2>y",
      "<p><a href=1>x<p>y<a href=2>z</a>w",
      "<ul><li><a href=1>x<li><a href=2>y</ul>",
      "<nobr>a<nobr>b</nobr>c",
      "<nobr>a<i>b<nobr>c",
      // End tags that close the elements left open above theirs.
      "<div><span><b>a</div>b",
      "<section><p><em>a</section>b",
      "<ul><li><span>a</ul>b",
      "<dl><dt><i>a</dt><dd>b</dd></dl>",
      "<h1><span>a</h2>b",
      "<h1>a<h2>b</h2>c</h1>d",
      "<button><span>a</button>b",
      "<pre><b>a</pre>b",
      "<ol><li>a<ul><li>b</li></ul></li></ol><ul><li><div>c</li></ul>",
      // Stray end tags: ignored, or made elements.
      "<div></span>a</div>",
      "<p>a</em>b</p>",
      "<span>a<div>b</span>c</div>d",
      "</div></li></dd></h3></ul></button>a",
      "a</p>b",
      "<div><b>a</p>b</div>",
      "<p>a<center></center></p>",
      "<span>a</br>b</span>",
      "<li>a</li></li>b",
      "<span><em>a</span>b",
      "<h1><h2>a</h2></h1>",
      "<h1>a<h2>b",
      "<span>a</textarea></img></hr></script></iframe>b",
  };
  for (std::string_view body : bodies) {
    for (std::string_view end : {"", "</body></html>"}) {
      std::string page = std::string(kPageStart) + std::string(body) + std::string(end);
      EXPECT_TRUE(testing::TakenAndEqual(page)) << page;
    }
  }
}

TEST(SimpleTreeRepairs, RarerRepairsStillGiveUp) {
  const std::string_view bodies[] = {
      "<b><p>a</b>b",             // the adoption agency across a block
      "<a>a<div>b</a>c",          // the same for a
      "<a>a<div>b<a>c",           // an a start tag closing an a across a block
      "<nobr>a<div><nobr>b",      // the same for nobr
      "<b>a</main>b",             // main may close as a block
      "<p><b>a<main>b",           // main would reopen the b
      "<x-a><span>a</x-a>",       // the full parser reads unknown names as one
      "<form><b>a</form>",        // a form closed with elements above it
      "<table><tr>a<td>b</table>",  // text in a row goes before the table
      "<b><table>a<td>b</table>",   // so does text in a table
  };
  for (std::string_view body : bodies) {
    std::string page = std::string(kPageStart) + std::string(body) + "</body></html>";
    EXPECT_EQ(BuildSimpleTree(page), nullptr) << page;
  }
}

// Tables are built as the rules build them: implied sections and rows, a
// cell or row closing the open one, end tags in table scope, formatting
// kept inside its cell by the list's marker, captions and column groups.
TEST(SimpleTreeRepairs, TablesAreTakenAndEqualTheFullParse) {
  const std::string_view bodies[] = {
      "<table><tr><td>a</td></tr></table>",
      "<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
      "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody><tfoot><tr><td>f</td></tr>"
      "</tfoot></table>",
      // Implied sections and rows; cells and rows closing the open ones.
      "<table><tr><td>a<td>b<tr><td>c</table>",
      "<table><td>a</table>",
      "<table><th>a<td>b</table>x",
      "<table><tbody><td>a<tbody><tr><td>b<thead><th>c</table>",
      // White space and comments where the table's parts stand.
      "<table>\n <tr>\n  <td>a</td>\n </tr>\n</table>",
      "<table>\n<tbody>\n<tr>\n<td>a\n</table>\n",
      "<table><!--c--><tr><!--d--><td>a</td><!--e--></tr><!--f--></table>",
      // Formatting in cells stays in them; formatting around a table is
      // reopened after it, not inside it.
      "<table><tr><td><b>a<td>b</table>c",
      "<b>x<table><tr><td>a</td></tr></table>y</b>z",
      "<table><tr><td><i>a</td><td>b</i>c</table>",
      "<p><b>a<table><tr><td>b</b>c</table>d",
      "<i>a<p>b<table><tr><td>c</table>d",
      "<table><tr><td><a href=1>x<td><a href=2>y</table>",
      "<table><tr><td><b>1<b>2<b>3<b>4<td><b>5</table><b>6",
      "<b><table><tr><td><b>a</table>b</b>c</b>d",
      // Nested tables.
      "<table><tr><td><table><tr><td>a</table>b</table>",
      "<table><tr><td><table><tr><td>a</td></tr></table></td></tr></table>",
      "<table><td><table><td><table><td>x",
      "<table><tr><table><tr><td>x</table>y",
      "<table><tr><td><div><table><td>a</table>b</div>c</table>",
      // Cells, rows and tables left open.
      "<table><tr><td>a",
      "<table><tr><td>a<tr><td>b",
      "<table><caption>c<tr><td>a",
      // Stray end tags of table parts: ignored, or closing what they name.
      "<table></td></th></tr></tbody><tr></caption></col></colgroup></body></html><td>a</tbody></table>",
      "</table>a</table>",
      "<table><tr><td>a</tr></td></table>",
      "<div></table></tr></td>a</div>",
      "<table><tr></div></span><td>a</td></tr></table>",
      "<table><thead><tr><td>a</tbody></thead><td>b</table>",
      "<table><tr><td>a</th></caption></colgroup>b</td></table>",
      "<table><tr><td>a</table></tr>b",
      // Elements left open in a cell; scopes end at the cell.
      "<table><tr><td><div>a<td><ul><li>b</table>",
      "<table><tr><td><h1>a</td><td><p>b</td></tr></table>",
      "<ul><li><table><tr><td></li>a<li>b</table></ul>",
      "<p>a<table><tr><td>b</table>c",
      "<p><table><tr><td><p>a</table>",
      "<div><table><tr><td></div>a</td></tr></table></div>",
      "<h1><table><tr><td></h1>a</table></h1>",
      // Captions and column groups.
      "<table><caption>c<b>d</caption><tr><td>e</table>",
      "<table><caption>c<td>x</table>",
      "<table><caption><p>c</table>x",
      "<table><caption>a</td></tr></caption></table>",
      "<table><colgroup><col><col span=2></colgroup><col><tr><td>a</table>",
      "<table><col><tr><td>a</table>",
      "<table><colgroup> <col> </colgroup><tbody></tbody></table>",
      "<table><colgroup><tr><td>a</table>",
      // Scripts and styles in a table.
      "<table><script>s</script><style>x</style><tr><script>t</script><td>a</table>",
  };
  for (std::string_view body : bodies) {
    for (std::string_view end : {"", "</body></html>"}) {
      std::string page = std::string(kPageStart) + std::string(body) + std::string(end);
      EXPECT_TRUE(testing::TakenAndEqual(page)) << page;
    }
  }
  // In quirks mode a table does not close the paragraph.
  EXPECT_TRUE(testing::TakenAndEqual("<html><head></head><body><p>a<table><tr><td>b</table>c</body></html>"));
}

// What a table holds where no part of one may stand goes before it (foster
// parenting), and the adoption agency across cells moves nodes: the builder
// gives up on them.
TEST(SimpleTreeRepairs, TablesThatMoveNodesGiveUp) {
  const std::string_view bodies[] = {
      "<table>a<tr><td>b</table>",
      "<table><tr>a<td>b</table>",
      "<table><tbody>x</tbody></table>",
      "<table> x </table>",
      "<table><div>a</div></table>",
      "<table><b>x</table>",
      "<table><tr><td>a</td><span>b</span></tr></table>",
      "<table><input type=hidden></table>",
      "<table><form></form></table>",
      "<table><tr><td><form>a</td></table>",
      "<b><table></b></table>",
      "<table></p></table>",
      "<table></br></table>",
      "<table><template></template></table>",
      "<table><colgroup>x</table>",
      "<table><caption><nobr>a<table><tr><td><nobr>b</table>",
  };
  for (std::string_view body : bodies) {
    std::string page = std::string(kPageStart) + std::string(body) + "</body></html>";
    EXPECT_EQ(BuildSimpleTree(page), nullptr) << page;
  }
}

// Pages nested thousands deep with these repairs at every level are taken.
TEST(SimpleTreeRepairs, DeepRepairsAreTaken) {
  const std::string_view units[] = {
      "<ul><li><b>a</b><i>b<li>c", "<div>a</p>",          "<div><b><i>a</b>b</i>",
      "<div><b>a</div>",           "<section></span>a",    "<div><span><p>a</div><div>",
      "<li><em>a<li>b",            "<p><u>a<p>b</u>",
      "<table><tr><td>a",          "<table><tr><td><b>a</b>",
      "<table><td><i>a",           "<table><caption><b>a",
      "<div><table><tr><td><p>a</td></tr></table>",
      // Stray paragraph end tags inside formatting, beside an open p, and
      // with the open p out of button scope: each makes an empty p.
      "<div><b>a</p>b</b>", "<p>a</p></p>", "<p>a<button>b</p>c</button>",
  };
  for (std::string_view unit : units) {
    std::string page(kPageStart);
    for (int i = 0; i < 1500; ++i) page += unit;
    EXPECT_TRUE(testing::TakenAndEqual(page)) << unit;
  }
}

// Random pages made of the tags these repairs are about, closed, misnested
// and stray; every one the builder takes must give the full parser's tree.
class RepairPageGenerator {
 public:
  explicit RepairPageGenerator(uint32_t seed) : rng_(seed) {}

  std::string Page() {
    std::string out(kPageStart);
    std::vector<std::string> open;
    for (int i = Below(60) + 5; i-- > 0;) {
      int what = Below(10);
      if (what < 3) {
        out += Pick({"a", " ", "\n", "b&amp;c", "\r\n", "x y"});
      } else if (what < 6 || open.empty()) {
        std::string tag = Tag();
        out += "<" + tag + Attrs() + ">";
        open.push_back(tag);
      } else if (what < 8) {
        // Closes one of the open elements, perhaps not the last.
        size_t at = open.size() - 1 - static_cast<size_t>(Below(std::min<int>(3, static_cast<int>(open.size()))));
        out += "</" + open[at] + ">";
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (what == 8) {
        out += "</" + Tag() + ">";  // most likely stray
      } else {
        out += Pick({"<br>", "<img src=a>", "<hr>", "<input>", "<!--c-->", "</br>", "</p>", "<script>s</script>",
                     "<textarea>\nt</textarea>", "<xmp>x</xmp>"});
      }
    }
    if (Below(2)) out += "</body></html>";
    return out;
  }

 private:
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string Pick(std::initializer_list<std::string_view> items) {
    return std::string(items.begin()[Below(static_cast<int>(items.size()))]);
  }
  std::string Tag() {
    // Formatting tags half the time, few of them, so that equal ones meet.
    if (Below(2)) return Pick({"b", "i", "b", "i", "em", "a", "u", "nobr", "font"});
    return Pick({"b", "i", "em", "strong", "a", "u", "s", "code", "font", "nobr", "small", "p", "div", "span", "li",
                 "ul", "ol", "dl", "dd", "dt", "h1", "h2", "section", "pre", "button", "label", "my-el", "main",
                 "form", "address", "center", "blockquote"});
  }
  std::string Attrs() {
    switch (Below(10)) {
      case 0: return " class=x";
      case 1: return " id=a class=x";
      case 2: return " class=x id=a";
      case 3: return " href=1";
      default: return "";
    }
  }
  std::mt19937 rng_;
};

TEST(SimpleTreeRepairs, GeneratedRepairPagesEqualTheFullParse) {
  RepairPageGenerator gen(20261219);
  int taken = 0;
  constexpr int kPages = 6000;
  for (int i = 0; i < kPages && !HasFailure(); ++i) {
    if (testing::TakenAndEqual(gen.Page())) taken++;
  }
  // Enough of them are taken for the comparison to mean something.
  EXPECT_GT(taken, kPages / 4) << taken << " of " << kPages;
}

// Random pages of tables: their parts opened, closed, left open and stray,
// cells holding formatting, blocks and more tables, and now and then text or
// an element where the rules move it before the table. The generator
// follows roughly where it stands (table, section, row, cell, column
// group) to write mostly what may stand there.
class TablePageGenerator {
 public:
  explicit TablePageGenerator(uint32_t seed) : rng_(seed) {}

  std::string Page() {
    std::string out(kPageStart);
    out += Pick({"", "", "<p>", "<b>", "<div><i>", "<ul><li>", "a"});
    at_.clear();
    for (int i = Below(60) + 5; i-- > 0;) {
      const char here = at_.empty() ? 'B' : at_.back();
      if (Below(40) == 0) {
        // Anything anywhere: mostly what the builder gives up on in a table.
        out += Pick({"x", "<div>", "<b>", "</b>", "</p>", "<br>", "<input type=hidden>", "<form>", "</table>",
                     "</tr>", "</td>", "<td>", "<tr>", "</caption>", "</tbody>", "</body>", "</html>"});
        continue;
      }
      if (here == 'B' || here == 'C') {
        Content(&out);
      } else if (here == 'T') {
        switch (Below(9)) {
          case 0: Open(&out, "<tr>", "SR"); break;
          case 1: Open(&out, Pick({"<tbody>", "<thead>", "<tfoot>"}), "S"); break;
          case 2: Open(&out, Pick({"<td>", "<th class=h>"}), "SRC"); break;
          case 3: Open(&out, "<caption>", "C"); break;
          case 4: Open(&out, Pick({"<colgroup>", "<col>"}), "G"); break;
          case 5: out += Pick({" ", "\n", "<!--t-->", "<script>s</script>"}); break;
          default: Close(&out, "</table>", 'T');
        }
      } else if (here == 'S') {
        switch (Below(6)) {
          case 0:
          case 1: Open(&out, "<tr>", "R"); break;
          case 2: Open(&out, "<td>", "RC"); break;
          case 3: out += Pick({"\n", "<!--s-->"}); break;
          case 4: Close(&out, Pick({"</tbody>", "</thead>", "</tfoot>"}), 'S'); break;
          default: Close(&out, "</table>", 'T');
        }
      } else if (here == 'R') {
        switch (Below(6)) {
          case 0:
          case 1: Open(&out, Pick({"<td>", "<th>", "<td class=c>"}), "C"); break;
          case 2: out += Pick({"\n  ", "<!--r-->"}); break;
          case 3: Close(&out, "</tr>", 'R'); break;
          case 4: Close(&out, Pick({"<tr>", "</tbody>"}), 'S'); break;
          default: Close(&out, "</table>", 'T');
        }
      } else {  // a column group
        switch (Below(4)) {
          case 0: out += Pick({"<col>", "<col span=2>", " "}); break;
          case 1: Close(&out, "</colgroup>", 'G'); break;
          default: Close(&out, Pick({"<tr>", "<tbody>", "</table>"}), 'G');
        }
      }
    }
    if (Below(2)) out += "</body></html>";
    return out;
  }

 private:
  // In the body or a cell.
  void Content(std::string* out) {
    const int what = Below(14);
    if (what < 4) {
      *out += Pick({"a", " ", "b c", "&amp;", "\n"});
    } else if (what < 7) {
      const std::string tag = Pick({"b", "i", "a", "em", "b", "span", "div", "p", "li", "h1", "nobr", "u", "pre"});
      *out += "<" + tag + Attrs() + ">";
      if (Below(2)) *out += Pick({"x", ""}) + "</" + tag + ">";
    } else if (what < 8) {
      *out += "</" + Pick({"b", "i", "a", "em", "span", "div", "p", "li", "h1", "u", "caption", "th"}) + ">";
    } else if (what < 9) {
      *out += Pick({"<!--c-->", "<br>", "<img src=a>", "<hr>", "<tbody>", "<col>"});
    } else if (what < 11) {
      Open(out, Pick({"<table>", "<table class=t>", "<table><tr>", "<table><tr><td>"}), "");
      at_.push_back('T');
      if (out->ends_with("<tr>")) at_ += "SR";
      if (out->ends_with("<td>")) at_ += "C";
    } else if (!at_.empty()) {
      // Ends the cell or caption, or more.
      switch (Below(5)) {
        case 0: Close(out, Pick({"</td>", "</th>", "</caption>"}), 'C'); break;
        case 1: Close(out, Pick({"<td>", "<th>"}), 'C'); at_.push_back('C'); break;
        case 2: Close(out, "<tr>", 'C'); at_ += "RC"; out->append("<td>"); break;
        case 3: Close(out, "</tr>", 'R'); break;
        default: Close(out, "</table>", 'T');
      }
    }
  }
  void Open(std::string* out, std::string_view tag, std::string_view parts) {
    *out += tag;
    at_ += parts;
  }
  // Writes a tag that closes the innermost open part of a kind with all
  // above it (the model of it: roughly what the rules do).
  void Close(std::string* out, std::string_view tag, char part) {
    *out += tag;
    const size_t at = at_.rfind(part);
    if (at != std::string::npos) at_.resize(at);
  }
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string Pick(std::initializer_list<std::string_view> items) {
    return std::string(items.begin()[Below(static_cast<int>(items.size()))]);
  }
  std::string Attrs() { return Below(4) == 0 ? " class=x" : ""; }
  std::mt19937 rng_;
  std::string at_;  // the open parts as the generator sees them: T, S, R, C (cell or caption), G
};

TEST(SimpleTreeRepairs, GeneratedTablePagesEqualTheFullParse) {
  TablePageGenerator gen(20261221);
  int taken = 0;
  constexpr int kPages = 6000;
  for (int i = 0; i < kPages && !HasFailure(); ++i) {
    if (testing::TakenAndEqual(gen.Page())) taken++;
  }
  EXPECT_GT(taken, kPages / 2) << taken << " of " << kPages;
}

// A lean build of a table page (white space in the table's parts left out)
// is taken exactly when the whole build is and holds the same elements.
TEST(SimpleTreeRepairs, LeanBuildsOfTablePagesHoldTheWholeTreesElements) {
  TablePageGenerator gen(20261223);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) testing::LeanMatchesWhole(gen.Page());
}

// Stops a build after a number of closed elements, leaving the rest unread
// where it may when leave is set.
class CloseCounter : public TreeWatch {
 public:
  CloseCounter(int closes, bool leave) : left_(closes), leave_(leave) {}
  void Started(Node*) override {}
  bool Closed(Node*) override { return --left_ <= 0; }
  bool LeavesRest() const override { return leave_; }

 private:
  int left_;
  bool leave_;
};

// Builds stopped early hold the first nodes of the whole tree (and are
// taken exactly when it is); builds that may leave the rest unread hold the
// full parser's first nodes, whatever elements the repairs reopened.
TEST(SimpleTreeRepairs, StoppedBuildsOfRepairPagesHoldTheFirstNodes) {
  RepairPageGenerator gen(20261220);
  TablePageGenerator tables(20261222);
  for (int i = 0; i < 6000 && !HasFailure(); ++i) {
    // Repair pages and table pages in turn.
    const std::string page = i % 2 == 0 ? gen.Page() : tables.Page();
    const int closes = 1 + (i / 2) % 11;
    std::unique_ptr<Document> whole = BuildSimpleTree(page);
    CloseCounter stop(closes, false);
    std::unique_ptr<Document> part = BuildSimpleTree(page, &stop);
    ASSERT_EQ(part == nullptr, whole == nullptr) << page;
    if (part) { EXPECT_EQ(testing::PrefixDifference(*part, *whole), "") << closes << " closes: " << page; }
    CloseCounter leave(closes, true);
    std::unique_ptr<Document> left = BuildSimpleTree(page, &leave);
    if (whole) { EXPECT_NE(left, nullptr) << page; }
    if (!left) continue;
    auto full = ParseWithFullParser(page);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(testing::PrefixDifference(*left, **full, true), "") << closes << " closes: " << page;
  }
}

}  // namespace
}  // namespace html
