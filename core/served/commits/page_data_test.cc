#include "core/served/commits/page_data.h"

#include <gtest/gtest.h>

#include "core/served/commits/commit_fixture.h"
#include "core/data/rules/document.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/sidecars.h"

namespace fernwick::commits {
namespace {

using testing::ListPage;

std::string Json(const PageIsland& island) {
  if (!island.readable) return "<unreadable>";
  if (!island.v) return "<none>";
  return dataapi::Marshal(*island.v).value_or("<unwritable>");
}

std::string WholeRead(std::string_view page) {
  PageIsland whole;
  if (auto read = dataguard::IslandExtractor().Extract(page)) {
    whole.readable = true;
    whole.v = std::move(*read);
  }
  return Json(whole);
}

TEST(PageDataReader, EveryPageReadsAsAWholeReadWould) {
  PageDataReader reader;
  // Edits inside the list are read from the page before; the others whole.
  const std::vector<std::string> pages = {
      ListPage("T", {"a", "b", "c"}),
      ListPage("T", {"a", "B", "c"}),
      ListPage("T", {"a", "B", "c", "d"}),
      ListPage("T", {"B", "c", "d"}),
      ListPage("T", {}),
      ListPage("T", {"x"}),
      ListPage("Other title", {"x"}),
      "<p>no data</p>",
      ListPage("T", {"x", "<b>y</b>"}),
      ListPage("T", {"x", "unclosed <i>"}),
  };
  std::string before;
  for (const auto& page : pages) {
    auto island = reader.Read("site::page.html", page);
    ASSERT_NE(island, nullptr);
    EXPECT_EQ(Json(*island), WholeRead(page)) << page;
    if (auto text = SidecarText(*island)) { EXPECT_EQ(*text, served::ExtractAPIData(page).value()) << page; }
    EXPECT_EQ(reader.Held("site::page.html", page), island);
    if (!before.empty()) { EXPECT_NE(reader.Held("site::page.html", before), nullptr); }
    before = page;
  }
  EXPECT_EQ(reader.Held("site::other.html", before), nullptr);
  EXPECT_EQ(reader.Held("site::page.html", pages.front()), nullptr);
}

TEST(PageDataReader, HoldsABoundedNumberOfPages) {
  PageDataReader reader;
  for (size_t i = 0; i <= kPageDataEntries; ++i)
    reader.Read("site::p" + std::to_string(i) + ".html", ListPage("T", {std::to_string(i)}));
  EXPECT_EQ(reader.Held("site::p0.html", ListPage("T", {"0"})), nullptr);
  const std::string last = std::to_string(kPageDataEntries);
  EXPECT_NE(reader.Held("site::p" + last + ".html", ListPage("T", {last})), nullptr);
}

TEST(SidecarText, EqualsTheSidecarsOwnReadOrDefersToIt) {
  const std::string list = ListPage("T", {"a", "b"});
  const std::string codec =
      "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"2\">"
      "{\"sheets\": \"[items=sheets]@codec(sheet)\"}</script><div items=\"sheets\"></div></body></html>";
  const std::string grid = list + "<table grid><tr><td>1</td></tr></table>";
  const std::string tokened = htmlutil::InjectToken(list, "tok");
  const std::string state = list + "<!-- merge= -->";
  struct Case {
    std::string name, page;
    bool derived;
  };
  const std::vector<Case> cases = {
      {"list", list, true},         {"no data", "<p>plain</p>", true}, {"codec", codec, false},
      {"grid", grid, false},        {"per-serve", tokened, false},      {"page state", state, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageDataReader reader;
    auto island = reader.Read("k", c.page);
    auto text = SidecarText(*island);
    ASSERT_EQ(text.has_value(), c.derived);
    if (!text) continue;
    auto own = served::ExtractAPIData(c.page);
    ASSERT_TRUE(own);
    EXPECT_EQ(*text, *own);
  }
  PageIsland unreadable;
  EXPECT_FALSE(SidecarText(unreadable).has_value());
}

TEST(ReadWrittenIsland, AnswersAlikeWithTheLookFoundBeforeOrItsOwn) {
  const std::string list = ListPage("T", {"a", "b"});
  const std::string codec =
      "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"2\">"
      "{\"sheets\": \"[items=sheets]@codec(sheet)\"}</script><div items=\"sheets\"></div></body></html>";
  struct Case {
    std::string name, page;
    IslandLook look;
  };
  const std::vector<Case> cases = {
      {"list", list, {}},
      {"codec", codec, {false, true, false}},
      {"grid", list + "<table grid><tr><td>1</td></tr></table>", {false, false, true}},
      {"page state", list + "<!-- merge= -->", {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IslandLook look = LookForIsland(c.page);
    EXPECT_EQ(look.merged, c.look.merged);
    EXPECT_EQ(look.codec, c.look.codec);
    EXPECT_EQ(look.grids, c.look.grids);
    auto own_tree = dataapi::ParseBytes(c.page), given_tree = dataapi::ParseBytes(c.page);
    ASSERT_TRUE(own_tree && given_tree);
    auto own = ReadWrittenIsland(c.page, *own_tree);
    auto given = ReadWrittenIsland(c.page, *given_tree, look);
    ASSERT_EQ(own == nullptr, given == nullptr);
    // A page in its stored form is read whole.
    EXPECT_EQ(given == nullptr, c.look.merged);
    if (!given) continue;
    EXPECT_EQ(Json(*given), Json(*own));
    EXPECT_EQ(Json(*given), WholeRead(c.page));
    EXPECT_EQ(given->sidecar_data, own->sidecar_data);
    EXPECT_EQ(given->sidecar_data, c.name == "list");
  }
}

}  // namespace
}  // namespace fernwick::commits
