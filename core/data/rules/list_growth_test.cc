// List growth and reordering where the rows do not form one plain run: rows
// separated by other elements, rows beside no-data regions, rows in several
// parents. Generated shapes (fixed seed) are written and compared with the
// outcomes recorded in testdata/list_growth_expected.txt; large lists of the
// same shapes are checked against what their items must read.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/data/rules/test_values.h"
#include "core/data/rules/write_document.h"
#include "lib/base/file_util.h"

namespace fernwick::dataapi {
namespace {

constexpr std::string_view kListGrowthRules =
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"r\": [\"#l .r\", \".\"]}</script>";

// One generated case: a page and the data written to it.
struct Shape {
  std::string page;
  std::string data;
};

// Pieces of the list's parent: rows, other elements, no-data regions and
// white space, in a random order; sometimes rows sit in two groups.
Shape Generate(std::mt19937* rng) {
  auto below = [&](uint32_t n) { return static_cast<uint32_t>((*rng)() % n); };
  std::string inner;
  std::vector<std::string> texts;
  const uint32_t pieces = 1 + below(9);
  const bool groups = below(4) == 0;
  for (uint32_t i = 0; i < pieces; i++) {
    if (groups && i == pieces / 2) inner += "</div><div class=g>";
    switch (below(6)) {
      case 0:
      case 1:
      case 2: {
        std::string t = fmt::format("t{}", texts.size());
        inner += fmt::format("<li class=r id={}>{}</li>", t, t);
        texts.push_back(t);
        break;
      }
      case 3: inner += "<p>o</p>"; break;
      case 4: inner += below(2) ? "<div no-data>n</div>" : "<span editor-ui>u</span>"; break;
      default: inner += "\n "; break;
    }
  }
  if (groups) inner = "<div class=g>" + inner + "</div>";
  if (texts.empty()) inner += "<li class=r cms-template hidden>tpl</li>";
  // The data: the rows' texts shuffled, some or all dropped, new ones put in.
  std::vector<std::string> data = texts;
  std::shuffle(data.begin(), data.end(), *rng);
  if (!data.empty() && below(3) == 0) data.resize(below(static_cast<uint32_t>(data.size())) + 1);
  // Sometimes every row goes and only new items stay.
  if (below(5) == 0) data.clear();
  const uint32_t added = 1 + below(4);
  for (uint32_t k = 0; k < added; k++) {
    auto at = data.begin() + below(static_cast<uint32_t>(data.size()) + 1);
    data.insert(at, fmt::format("n{}", k));
  }
  std::string json = "{\"r\":[";
  for (size_t i = 0; i < data.size(); i++) json += fmt::format("{}\"{}\"", i ? "," : "", data[i]);
  json += "]}";
  return {"<!doctype html><html><head>" + std::string(kListGrowthRules) + "</head><body><ul id=l>" + inner +
              "</ul><p id=foot>f</p></body></html>",
          json};
}

// The list's markup after the write, or the error.
std::string Outcome(const Shape& s) {
  auto got = WriteDocument(s.page, J(s.data));
  if (!got) return "ERR " + got.error().message();
  const size_t from = got->HTML.find("<ul"), to = got->HTML.find("</ul>");
  if (from == std::string::npos || to == std::string::npos) return "NO LIST " + got->HTML;
  return got->HTML.substr(from, to + 5 - from);
}

std::string ExpectedPath() {
  const char* root = std::getenv("FW_SOURCE_DIR");
  return std::string(root ? root : ".") + "/core/data/rules/testdata/list_growth_expected.txt";
}

constexpr int kShapes = 400;

TEST(ListGrowth, GeneratedShapesPlaceRowsAsRecorded) {
  std::mt19937 rng(20261218);
  std::string all;
  for (int i = 0; i < kShapes; i++) {
    Shape s = Generate(&rng);
    all += s.page + "\n" + s.data + "\n" + Outcome(s) + "\n\n";
  }
  // FW_RECORD_LIST_GROWTH=1 writes the outcomes instead of comparing them.
  if (std::getenv("FW_RECORD_LIST_GROWTH") != nullptr) {
    ASSERT_TRUE(base::WriteFile(ExpectedPath(), all).has_value());
    GTEST_SKIP() << "recorded";
  }
  auto want = base::ReadFile(ExpectedPath());
  ASSERT_TRUE(want.has_value());
  // Compared case by case, so that a difference names its case.
  size_t a = 0, b = 0;
  int shape = 0;
  while (a < all.size() && b < want->size()) {
    size_t ea = all.find("\n\n", a), eb = want->find("\n\n", b);
    ASSERT_EQ(all.substr(a, ea - a), want->substr(b, eb - b)) << "shape " << shape;
    a = ea + 2;
    b = eb + 2;
    shape++;
  }
  EXPECT_EQ(shape, kShapes);
}

// Lists grown from 1,000 to 16,000 rows in three shapes: one plain run, rows
// separated by other elements, and a run beside a no-data region (the
// editor's controls). Every item lands in a row of its own, in order.
TEST(ListGrowth, LargeListsGrowInEveryShape) {
  struct Case {
    std::string_view name, row_after, tail;
  };
  const Case cases[] = {
      {"plain run", "", ""},
      {"separated", "<p>o</p>", ""},
      {"no-data region", "", "<div no-data><button>add</button></div>"},
  };
  for (const Case& c : cases) {
    std::string inner;
    std::string json = "{\"r\":[";
    for (int i = 0; i < 1000; i++) inner += fmt::format("<li class=r>t{}</li>{}", i, c.row_after);
    for (int i = 0; i < 16000; i++) json += fmt::format("{}\"{}{}\"", i ? "," : "", i < 1000 ? "t" : "n", i);
    json += "]}";
    const std::string page = "<!doctype html><html><head>" + std::string(kListGrowthRules) + "</head><body><ul id=l>" + inner +
                             std::string(c.tail) + "</ul></body></html>";
    auto got = WriteDocument(page, J(json));
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(Read(got->HTML), json) << c.name;
    // The controls stay last.
    if (!c.tail.empty()) {
      EXPECT_NE(got->HTML.find("<button>add</button></div></ul>"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace fernwick::dataapi
