// Run output files: identifiers, the three limits, expiry after Finish on a
// hand-moved clock, documents kept apart.
#include "core/agents/bus/run_files.h"

#include <gtest/gtest.h>

namespace fernwick::wire {
namespace {

constexpr int64_t kMiB = 1 << 20;
const std::string kRun(32, 'a');

std::string RunID(int i) {
  std::string s = fmt::format("{:032x}", i);
  return s;
}

TEST(RunFiles, Identifiers) {
  base::FakeClock clock;
  RunFiles f(clock);
  struct Case {
    std::string run, id;
    bool ok;
  } cases[] = {
      {kRun, "out_1-a", true},          {std::string(31, 'a'), "x", false}, {"A" + std::string(31, 'a'), "x", false},
      {kRun, "a.txt", false},           {kRun, std::string(64, 'f'), true}, {kRun, std::string(65, 'f'), false},
      {kRun, "", false},                {std::string(32, 'g'), "x", false},
  };
  for (const auto& c : cases) {
    auto r = f.Put("/d.html", c.run, c.id, "x");
    EXPECT_EQ(r.has_value(), c.ok) << c.run << " " << c.id;
    if (!c.ok) {
      EXPECT_EQ(r.error().message(), "wire: invalid run or file id");
    }
  }
  auto ref = f.Put("/d.html", kRun, "out", "abc");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->url, "/_/wire/runs/" + kRun + "/files/out");
  EXPECT_EQ(ref->bytes, 3);
  EXPECT_EQ(ref->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RunFiles, Limits) {
  base::FakeClock clock;
  RunFiles f(clock);
  EXPECT_TRUE(f.Put("/d.html", kRun, "a", std::string(kRunFileMax, 'x')));
  auto big = f.Put("/d.html", kRun, "b", std::string(kRunFileMax + 1, 'x'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "wire: run file is too large");
  // A run at 8 MiB: adding is refused, replacing 3 MiB by 1 MiB works.
  RunFiles g(clock);
  ASSERT_TRUE(g.Put("/d.html", kRun, "a", std::string(3 * kMiB, 'x')));
  ASSERT_TRUE(g.Put("/d.html", kRun, "b", std::string(4 * kMiB, 'x')));
  ASSERT_TRUE(g.Put("/d.html", kRun, "c", std::string(1 * kMiB, 'x')));
  auto over = g.Put("/d.html", kRun, "d", "x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "wire: run has too much output");
  ASSERT_TRUE(g.Put("/d.html", kRun, "a", std::string(1 * kMiB, 'x')));
  EXPECT_EQ(g.Total(), 6 * kMiB);
  auto other = g.Put("/e.html", kRun, "z", "x");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "wire: run belongs to another document");
  EXPECT_FALSE(g.Get("/e.html", kRun, "a"));
  // The bus-wide 32 MiB: the run written longest ago goes, never the one
  // being written; writing a run again makes it the newest.
  RunFiles h(clock);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(h.Put("/d.html", RunID(i), "a", std::string(4 * kMiB, 'x')));
    ASSERT_TRUE(h.Put("/d.html", RunID(i), "c", std::string(4 * kMiB - 10, 'x')));
  }
  ASSERT_TRUE(h.Put("/d.html", RunID(0), "b", "y"));
  ASSERT_TRUE(h.Put("/d.html", RunID(4), "a", std::string(kMiB, 'x')));
  EXPECT_TRUE(h.Get("/d.html", RunID(0), "a"));
  EXPECT_FALSE(h.Get("/d.html", RunID(1), "a"));
  EXPECT_TRUE(h.Get("/d.html", RunID(4), "a"));
  EXPECT_LE(h.Total(), kRunFilesMax);
}

TEST(RunFiles, ExpiryAndForgetting) {
  base::FakeClock clock;
  RunFiles f(clock);
  ASSERT_TRUE(f.Put("/a/d.html", RunID(1), "x", "1"));
  ASSERT_TRUE(f.Put("/a/b/e.html", RunID(2), "x", "2"));
  ASSERT_TRUE(f.Put("/ab.html", RunID(3), "x", "3"));
  f.Finish(RunID(1));
  clock.Advance(std::chrono::seconds(299));
  EXPECT_EQ(f.Get("/a/d.html", RunID(1), "x"), "1");
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(f.Get("/a/d.html", RunID(1), "x"));
  f.ForgetUnder("/a");
  EXPECT_FALSE(f.Get("/a/b/e.html", RunID(2), "x"));
  EXPECT_EQ(f.Get("/ab.html", RunID(3), "x"), "3");
  f.Forget("/ab.html");
  EXPECT_EQ(f.Total(), 0);
}

}  // namespace
}  // namespace fernwick::wire
