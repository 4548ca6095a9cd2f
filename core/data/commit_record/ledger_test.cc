#include "core/data/commit_record/ledger.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace fernwick::commitrecord {
namespace {

std::vector<std::string> Clients(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.Client);
  return out;
}

TEST(LedgerTest, ScriptKeyOrder) {
  std::vector<Entry> in;
  for (std::string c : {"10", "a", "2", "01", "4294967295", "0", "4294967294", "b"}) in.push_back({c, 1, 1});
  EXPECT_EQ(Clients(JsOrder(in)),
            (std::vector<std::string>{"0", "2", "10", "4294967294", "a", "01", "4294967295", "b"}));
}

TEST(LedgerTest, EntryBytes) {
  struct Case {
    Entry e;
    int64_t want;
  } cases[] = {
      {{"a", 1, 2}, 16 + 1 + 1 + 7},
      {{"abcdefghijklmnopqrst", 12345, -1}, 20 + 5 + 2 + 7},
      // Four characters beyond U+FFFF are eight UTF-16 units, still below 16.
      {{"\U0001F600\U0001F600\U0001F600\U0001F600", 0, 0}, 16 + 1 + 1 + 7},
      {{std::string(10, '\xF0') + "\U0001F600\U0001F600\U0001F600\U0001F600", 1, 1}, 18 + 1 + 1 + 7},
      {{"x", INT64_MIN, INT64_MAX}, 16 + 20 + 19 + 7},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryBytes(c.e), c.want) << c.e.Client;
}

// 100 clients with 16-character ids, client i taken at epoch i: each entry
// costs 25 bytes below epoch 10 and 26 from there (2,592 with the braces).
std::vector<Entry> HundredClients() {
  std::vector<Entry> entries;
  for (int i = 99; i >= 0; i--) entries.push_back({fmt::format("client-{:09d}", i), 1, i});
  return entries;
}

TEST(LedgerTest, TrimKeepsTheNewestWithinHalfTheBudget) {
  Trimmed t = TrimLedger(HundredClients(), -1, kLedgerBudget);
  // 39 entries of 26 bytes and the braces make 1,016; one more would be 1,042.
  ASSERT_EQ(t.Kept.size(), 39u);
  EXPECT_EQ(t.Kept.front().At, 61);
  EXPECT_EQ(t.Kept.back().At, 99);
  EXPECT_EQ(t.Floor, 60);
  for (size_t i = 1; i < t.Kept.size(); i++) EXPECT_LT(t.Kept[i - 1].At, t.Kept[i].At);
  // A floor already above every dropped epoch stays.
  EXPECT_EQ(TrimLedger(HundredClients(), 500, kLedgerBudget).Floor, 500);
}

TEST(LedgerTest, NoTrimUpToThreeQuartersOfTheBudget) {
  std::vector<Entry> entries = HundredClients();
  entries.resize(59);  // epochs 99..41: 2 + 59 * 26 = 1,536
  Trimmed t = TrimLedger(entries, 3, kLedgerBudget);
  EXPECT_EQ(t.Kept.size(), 59u);
  EXPECT_EQ(t.Floor, 3);
  EXPECT_EQ(t.Kept.front().At, 41);
  entries = HundredClients();
  entries.resize(60);  // 1,562: trimmed down to 1,016 again
  EXPECT_EQ(TrimLedger(entries, 3, kLedgerBudget).Kept.size(), 39u);
}

TEST(LedgerTest, TrimStopsAtExactlyHalfTheBudget) {
  std::vector<Entry> entries;
  for (int i = 10; i < 40; i++) entries.push_back({fmt::format("old-{:012d}", i), 1, i});  // 26 each
  entries.push_back({"client-of-24-characters!", 1, 40});                               // 34
  for (int i = 41; i < 79; i++) entries.push_back({fmt::format("new-{:012d}", i), 1, i});  // 26 each
  // 2 + 34 + 38 * 26 = 1,024 remain once the 30 old entries are gone.
  Trimmed t = TrimLedger(entries, -1, kLedgerBudget);
  ASSERT_EQ(t.Kept.size(), 39u);
  EXPECT_EQ(t.Kept.front().At, 40);
  EXPECT_EQ(t.Floor, 39);
}

TEST(LedgerTest, TrimSortsByEpochKeepingTiesInOrder) {
  Trimmed t = TrimLedger({{"z", 1, 5}, {"y", 1, 2}, {"x", 1, 5}, {"w", 1, 2}}, -1, kLedgerBudget);
  EXPECT_EQ(Clients(t.Kept), (std::vector<std::string>{"y", "w", "z", "x"}));
  EXPECT_EQ(t.Floor, -1);
}

}  // namespace
}  // namespace fernwick::commitrecord
