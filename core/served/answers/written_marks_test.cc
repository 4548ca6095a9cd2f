#include "core/served/answers/written_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::servedfront {
namespace {

// before with each edit (in byte order, over before) applied.
std::string Applied(std::string_view before, const std::vector<dataapi::SpliceEdit>& edits) {
  std::string out;
  size_t at = 0;
  for (const dataapi::SpliceEdit& e : edits) {
    out.append(before.substr(at, e.start - at)).append(e.text);
    at = e.end;
  }
  out.append(before.substr(at));
  return out;
}

std::string Filler(size_t n) {
  std::string out;
  while (out.size() < n) out += "<li>words of text</li>\n";
  out.resize(n);
  return out;
}

TEST(MarksAfterEdits, AgreesWithAWholeLookWhereThePageHeldNone) {
  const std::string plain = Filler(600) + "<h1>title</h1>" + Filler(600);
  const size_t title = plain.find("title");
  struct Case {
    const char* name;
    std::string before;
    std::vector<dataapi::SpliceEdit> edits;
    bool known;  // whether the marks are known from the edits
  } cases[] = {
      {"nothing brought", plain, {{title, title + 5, "other title"}}, true},
      {"an address in the text", plain, {{title, title + 5, "see /_/wispjs/x.js"}}, true},
      {"a reference in the text", plain, {{title, title + 5, "caf&#233;"}}, true},
      {"a region in any case", plain, {{title, title + 5, "A-BLOCKEDITOR"}}, true},
      {"a stylesheet link", plain, {{title, title + 5, "/tailwindcss/site.css"}}, true},
      {"a banner", plain, {{title, title + 5, "<!--fernwick-banner-->"}}, true},
      {"across the edit's end", "<p>x</p>" + Filler(300) + "<i>editor</i>" + Filler(300), {}, true},
      {"joined by a removal", Filler(300) + "/tailwi<b>gone</b>ndcss/" + Filler(300), {}, true},
      {"across the start of a later edit", plain,
       {{10, 20, "a longer text than before"}, {title, title + 5, "l;"}}, true},
      {"after edits that shrank the page", plain,
       {{10, 200, ""}, {400, 450, "x"}, {title, title + 5, "&sol;"}}, true},
      {"the page held a mark", plain + "&lowbar;", {{title, title + 5, "x"}}, false},
      {"the page held a region", "<a-blockeditor>" + plain, {{title + 15, title + 20, "x"}}, false},
      {"the page held a boot script", "<script src=\"/_/offline/boot.js\"></script>" + plain,
       {{title + 42, title + 47, "x"}}, false},
  };
  // The cases whose edits depend on where their pieces stand.
  {
    Case& c = cases[6];
    const size_t at = c.before.find("<i>editor");
    c.edits = {{at - 3, at + 3, "a-block"}};
  }
  {
    Case& c = cases[7];
    const size_t at = c.before.find("<b>gone</b>");
    c.edits = {{at, at + 11, ""}};
  }
  {
    Case& c = cases[8];
    const size_t at = c.edits[1].start;
    c.before.replace(at - 3, 3, "&so");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = Applied(c.before, c.edits);
    const commits::PageMarks before = commits::MarksOf(c.before);
    const std::optional<commits::PageMarks> known = MarksAfterEdits(before, after, c.edits);
    ASSERT_EQ(known.has_value(), c.known);
    if (!known) continue;
    const commits::PageMarks whole = commits::MarksOf(after);
    EXPECT_EQ(known->addresses, whole.addresses);
    EXPECT_EQ(known->region, whole.region);
    EXPECT_EQ(known->stylesheet, whole.stylesheet);
    EXPECT_EQ(known->banner, whole.banner);
  }
  // The cases above do bring what they say.
  const std::string brought = Applied(cases[1].before, cases[1].edits) + Applied(cases[3].before, cases[3].edits) +
                              Applied(cases[4].before, cases[4].edits);
  const commits::PageMarks all = commits::MarksOf(brought);
  EXPECT_TRUE(all.addresses && all.region && all.stylesheet);
  EXPECT_TRUE(commits::MarksOf(Applied(cases[5].before, cases[5].edits)).banner);
  EXPECT_TRUE(commits::MarksOf(Applied(cases[6].before, cases[6].edits)).region);
  EXPECT_TRUE(commits::MarksOf(Applied(cases[7].before, cases[7].edits)).stylesheet);
  EXPECT_TRUE(commits::MarksOf(Applied(cases[8].before, cases[8].edits)).addresses);
  EXPECT_TRUE(commits::MarksOf(Applied(cases[9].before, cases[9].edits)).addresses);
}

}  // namespace
}  // namespace fernwick::servedfront
