#include "lib/base/byte_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace base {
namespace {

// Bytes in which no run of 16 repeats by chance; the bytes of an edit
// (high) are never equal to those of a text, so an edit's ends are exact.
std::string DiffBytes(size_t n, uint32_t seed, bool high = false) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>((rng() & 0x7f) | (high ? 0x80 : 0));
  return out;
}

// Checks that the copies are ordered, apart, long enough and equal in both
// texts; answers how many bytes of after they leave out.
size_t UncopiedBytes(std::string_view before, std::string_view after, const std::vector<CopyRange>& copies,
                const ByteDiffLimits& limits) {
  size_t covered = 0, last_end = 0;
  for (const CopyRange& c : copies) {
    EXPECT_GE(c.to, last_end);
    EXPECT_GE(c.size, limits.short_copy > 0 ? std::min(limits.min_copy, limits.short_copy) : limits.min_copy);
    EXPECT_LE(c.to + c.size, after.size());
    EXPECT_LE(c.from + c.size, before.size());
    if (c.to + c.size > after.size() || c.from + c.size > before.size()) return after.size();
    EXPECT_EQ(after.substr(c.to, c.size), before.substr(c.from, c.size)) << c.to << " " << c.from;
    covered += c.size;
    last_end = c.to + c.size;
  }
  return after.size() - covered;
}

// An edit: at `at` of the old text, `cut` bytes replaced by `put` new ones.
struct ByteEdit {
  size_t at, cut, put;
};

std::string ApplyEdits(std::string text, const std::vector<ByteEdit>& edits, uint32_t seed) {
  // From the end, so that each edit's place is in the old text.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    text.replace(it->at, it->cut, DiffBytes(it->put, seed++, true));
  }
  return text;
}

TEST(ByteDiff, AFewEditsLeaveOnlyTheirNewBytesOutsideTheCopies) {
  const size_t n = 1 << 20;
  struct Case {
    std::string name;
    size_t before_size;
    std::vector<ByteEdit> edits;
    size_t want_new = SIZE_MAX;  // when not the edits' new bytes
  };
  const std::vector<Case> cases = {
      {"identical", n, {}},
      {"both empty", 0, {}},
      {"everything new from nothing", 0, {{0, 0, 3000}}},
      {"everything cut", n, {{0, n, 0}}},
      {"insert at the top", n, {{0, 0, 7}}},
      {"replace at the top", n, {{0, 5, 9}}},
      {"delete at the top", n, {{0, 300, 0}}},
      {"insert in the middle", n, {{n / 2, 0, 12}}},
      {"replace in the middle, same size", n, {{n / 2, 4, 4}}},
      {"delete in the middle", n, {{n / 2, 40000, 0}}},
      {"insert at the end", n, {{n, 0, 20}}},
      {"replace at the end", n, {{n - 3, 3, 50}}},
      {"delete at the end", n, {{n - 1000, 1000, 0}}},
      // The old bytes between edits closer than a searched block count as new.
      {"adjacent edits", n, {{1000, 2, 3}, {1010, 1, 0}, {1020, 0, 5}, {1040, 8, 8}}, 16 + 8 + 9 + 20},
      {"a pasted block", n, {{300000, 0, 20000}}},
      {"a long cut and a paste", n, {{100000, 60000, 0}, {700000, 0, 5000}}},
      {"scattered edits", n,
       {{20, 1, 1}, {90000, 3, 6}, {200000, 0, 30}, {350000, 120, 0}, {500000, 9, 2}, {650000, 1, 1},
        {800000, 0, 400}, {1000000, 17, 17}}},
  };
  const ByteDiffLimits limits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = DiffBytes(c.before_size, 1);
    const std::string after = ApplyEdits(before, c.edits, 100);
    size_t put = 0;
    for (const ByteEdit& e : c.edits) put += e.put;
    ByteDiffWork work;
    const auto copies = ByteDiff(before, after, limits, &work);
    ASSERT_TRUE(copies);
    EXPECT_EQ(UncopiedBytes(before, after, *copies, limits), c.want_new == SIZE_MAX ? put : c.want_new);
    // Each edit costs a few searches, not a look through the whole text.
    EXPECT_LE(work.searched, 64 * 1024 + c.edits.size() * 384 * 1024);
  }
}

TEST(ByteDiff, RandomEditMixesAreCoveredExactly) {
  const ByteDiffLimits limits;
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const size_t size = rng() % 300000;
    std::vector<ByteEdit> edits;
    size_t put = 0, at = 0;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count && at <= size; ++k) {
      at += rng() % (size / 8 + 2);
      if (at > size) break;
      const size_t cut = std::min<size_t>(rng() % 3 == 0 ? rng() % 2000 : rng() % 10, size - at);
      const size_t add = rng() % 4 == 0 ? rng() % 1000 : rng() % 12;
      edits.push_back({at, cut, add});
      put += add;
      at += cut + 64 + 4 * add;  // edits apart by more than the block searched for
    }
    const std::string before = DiffBytes(size, round);
    const std::string after = ApplyEdits(before, edits, 1000 + round);
    const auto copies = ByteDiff(before, after, limits);
    ASSERT_TRUE(copies);
    EXPECT_EQ(UncopiedBytes(before, after, *copies, limits), put);
  }
}

// An inserted run that repeats pieces of the old text near it: the short
// copies find the pieces within their window, and only there.
TEST(ByteDiff, ShortCopiesFindPiecesOfTheTextNearARun) {
  const std::string before = DiffBytes(100000, 21);
  const size_t at = 50000;
  const std::string near_before = before.substr(at - 300, 10), near_after = before.substr(at + 200, 8);
  const std::string far = before.substr(at - 20000, 12), fresh = DiffBytes(5, 22, true);
  std::string after = before;
  after.insert(at, near_before + fresh + near_after + far);
  struct Case {
    std::string name;
    size_t short_copy, short_window, long_run;
    size_t want_new;
  };
  const std::vector<Case> cases = {
      {"no short copies", 0, 512, 16, 10 + 5 + 8 + 12},
      {"pieces near the run", 6, 512, 16, 5 + 12},
      {"pieces shorter than the least", 9, 512, 16, 5 + 8 + 12},
      {"a window short of the first piece", 6, 250, 16, 10 + 5 + 12},
      {"the store's window", 6, 1024, 16, 5 + 12},
      // A run shorter than a long run is a value rewritten: left as it is.
      {"a run shorter than a long run", 6, 512, 36, 10 + 5 + 8 + 12},
      {"a run just a long run", 6, 512, 35, 5 + 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteDiffLimits limits;
    limits.short_copy = c.short_copy;
    limits.short_window = c.short_window;
    limits.long_run = c.long_run;
    ByteDiffWork work;
    const auto copies = ByteDiff(before, after, limits, &work);
    ASSERT_TRUE(copies);
    EXPECT_EQ(UncopiedBytes(before, after, *copies, limits), c.want_new);
    EXPECT_EQ(work.new_bytes, after.size() - before.size());
  }
}

// Texts that are not a few edits apart: the diff gives up or answers, but
// never looks through more than its limit allows (one more search at most).
TEST(ByteDiff, HardInputsStayWithinTheSearchLimit) {
  const size_t n = 1 << 20;
  const std::string random = DiffBytes(n, 3);
  std::string moved = random.substr(200000) + random.substr(0, 200000);
  std::string half = random.substr(0, n / 2) + DiffBytes(n / 2, 4);
  std::string same(n, 'a');
  std::string same_edited = same;
  same_edited.insert(n / 2, "b");
  std::string same_longer = same + std::string(100, 'a');
  // Markup repeated line after line with a line inserted in each tenth.
  std::string lines, lines_edited;
  for (int k = 0; k < 20000; ++k) {
    lines += "<tr><td>x</td><td>y</td></tr>\n";
    lines_edited += "<tr><td>x</td><td>y</td></tr>\n";
    if (k % 2000 == 1000) lines_edited += "<tr><td>new</td></tr>\n";
  }
  struct Case {
    std::string name;
    std::string_view before, after;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"other random bytes", random, DiffBytes(n, 5), false},
      {"a block moved past the window", random, moved, false},
      {"half rewritten", random, half, false},
      {"one repeated byte, one other inserted", same, same_edited, true},
      {"one repeated byte, longer", same, same_longer, true},
      {"repeated markup lines", lines, lines_edited, true},
  };
  ByteDiffLimits limits;
  limits.most_searched = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteDiffWork work;
    const auto copies = ByteDiff(c.before, c.after, limits, &work);
    EXPECT_EQ(copies.has_value(), c.answers);
    EXPECT_LE(work.searched, limits.most_searched + 2 * limits.window);
    if (copies) {
      EXPECT_LE(UncopiedBytes(c.before, c.after, *copies, limits), limits.most_new_bytes);
    }
  }
}

TEST(ByteDiff, LimitsOnNewBytesAndCopiesAreKept) {
  const std::string before = DiffBytes(200000, 9);
  std::vector<ByteEdit> edits;
  for (size_t at = 1000; at < 190000; at += 1000) edits.push_back({at, 0, 10});
  const std::string after = ApplyEdits(before, edits, 50);
  const size_t put = edits.size() * 10;
  struct Case {
    std::string name;
    size_t most_new_bytes, most_copies;
    size_t most_long_run_bytes = SIZE_MAX, long_run = 16;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"within both", 10000, 1000, SIZE_MAX, 16, true},
      {"new bytes one short", put - 1, 1000, SIZE_MAX, 16, false},
      {"new bytes just enough", put, 1000, SIZE_MAX, 16, true},
      {"copies one short", 10000, edits.size(), SIZE_MAX, 16, false},
      {"copies just enough", 10000, edits.size() + 1, SIZE_MAX, 16, true},
      // Runs of ten new bytes are short runs, unless long runs start at ten.
      {"short runs are not counted as long", 10000, 1000, 0, 11, true},
      {"long runs one short", 10000, 1000, put - 1, 10, false},
      {"long runs just enough", 10000, 1000, put, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteDiffLimits limits;
    limits.most_new_bytes = c.most_new_bytes;
    limits.most_copies = c.most_copies;
    limits.most_long_run_bytes = c.most_long_run_bytes;
    limits.long_run = c.long_run;
    ByteDiffWork work;
    const auto copies = ByteDiff(before, after, limits, &work);
    EXPECT_EQ(copies.has_value(), c.answers);
    EXPECT_EQ(work.new_bytes, put);
    EXPECT_EQ(work.long_run_bytes, c.long_run <= 10 ? put : 0);
  }
}

}  // namespace
}  // namespace base
