#include "lib/html/formatting_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace html {
namespace {

constexpr int kB = 1, kI = 6;  // tag numbers, as the caller numbers them

int32_t AddOpen(FormattingList* list, int tag, int32_t open_at, std::vector<Attribute> attrs = {}) {
  int32_t dropped;
  const int32_t e = list->Add(tag, 0, nullptr, std::move(attrs), open_at, &dropped);
  EXPECT_EQ(dropped, FormattingList::kNone);
  return e;
}

// A marker hides the entries before it from LastOf and stops a reopening;
// clearing to it takes out the entries after it and brings the earlier
// ones back, in a table of steps.
TEST(FormattingList, MarkersHideAndClear) {
  FormattingList list;
  const int32_t b = AddOpen(&list, kB, 2);
  list.Closed(b);
  EXPECT_EQ(list.FirstToReopen(), b);
  list.AddMarker();  // a cell
  EXPECT_EQ(list.LastOf(kB), FormattingList::kNone);
  EXPECT_EQ(list.FirstToReopen(), FormattingList::kNone);
  const int32_t i = AddOpen(&list, kI, 5);
  const int32_t inner_b = AddOpen(&list, kB, 6);
  EXPECT_EQ(list.LastOf(kB), inner_b);
  list.Closed(i);
  list.Closed(inner_b);
  EXPECT_EQ(list.FirstToReopen(), i);  // the run stops at the marker
  list.AddMarker();                    // a cell of a table in that cell
  EXPECT_EQ(list.LastOf(kI), FormattingList::kNone);
  EXPECT_EQ(list.Markers(), 2);
  list.ClearToLastMarker();
  EXPECT_EQ(list.LastOf(kI), i);
  list.ClearToLastMarker();
  EXPECT_EQ(list.Markers(), 0);
  EXPECT_EQ(list.LastOf(kB), b);
  EXPECT_EQ(list.LastOf(kI), FormattingList::kNone);
  EXPECT_EQ(list.FirstToReopen(), b);
  EXPECT_EQ(list.Last(), b);
}

// Three entries of one tag and attribute set are kept after each marker:
// those before the marker do not count, and come back to count once it is
// cleared.
TEST(FormattingList, ThreeOfAKindCountAfterTheLastMarker) {
  FormattingList list;
  const std::vector<Attribute> x = {Attribute{AttrNamespace::kNone, "class", "x"}};
  int32_t first = FormattingList::kNone;
  for (int k = 0; k < 3; ++k) {
    const int32_t e = AddOpen(&list, kB, 2 + k, x);
    if (k == 0) first = e;
  }
  list.AddMarker();
  for (int k = 0; k < 3; ++k) AddOpen(&list, kB, 10 + k, x);
  int32_t dropped;
  list.Add(kB, 0, nullptr, x, 13, &dropped);
  EXPECT_EQ(dropped, 10);  // the earliest after the marker
  list.ClearToLastMarker();
  list.Add(kB, 0, nullptr, x, 5, &dropped);
  EXPECT_EQ(dropped, 2);  // now the earliest before it
  EXPECT_NE(list.LastOf(kB), first);
}

}  // namespace
}  // namespace html
