#include "app/model/history_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::app::model {
namespace {

using Kind = HistoryEntry::Kind;

TEST(HistoryEntry, Kinds) {
  std::vector<std::string> raws;
  for (Kind k : AllCases<Kind>()) raws.emplace_back(RawValue(k));
  EXPECT_EQ(raws, (std::vector<std::string>{"uploaded", "downloaded", "renamed", "removed", "conflict", "settled"}));
  struct Case {
    std::string_view text;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {"uploaded", Kind::uploaded}, {"settled", Kind::settled}, {"Uploaded", std::nullopt},
      {"upload", std::nullopt},     {"", std::nullopt},         {"conflict ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FromRaw<Kind>(c.text), c.kind);
  }
}

TEST(HistoryEntry, DayDefaultsToTodayAndCounts) {
  HistoryEntry e{.id = "h1", .kind = Kind::uploaded, .title = "Uploaded a.html", .detail = "", .time = "13:58"};
  EXPECT_EQ(e.day, "Today");
  HistoryEntry other = e;
  other.day = "Mar 3, 2026";
  EXPECT_NE(e, other);
  EXPECT_EQ(e.identity(), other.identity());
}

TEST(HistoryPage, AbsentNextIsNotEmpty) {
  HistoryEntry e{.id = "h1", .kind = Kind::removed};
  HistoryPage a{.entries = {e}, .next = std::nullopt};
  HistoryPage b{.entries = {e}, .next = ""};
  EXPECT_NE(a, b);
  EXPECT_EQ(a, (HistoryPage{.entries = {e}}));
  EXPECT_NE(a, (HistoryPage{.entries = {e, e}}));
}

}  // namespace
}  // namespace fernwick::app::model
