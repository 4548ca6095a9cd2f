// Paging a long version history against listing it once: a document with
// 6,000 versions in the version store, walked page by page at 20 versions a
// page (each page found by the cursor of the one before, as document access
// and the shell page through a history) against one listing of every
// version. Prints the median of each over the runs and their ratio (goal:
// the walk within 2x of the listing), and the mean time of one page.
//
//   bench_history_paging [--versions N] [--per-page N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/docaccess/paging_flags.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"

namespace {

using paging_bench::Clock;
using paging_bench::Median;
using paging_bench::Ms;
namespace versions = fernwick::versions;

[[noreturn]] void Die(const std::string& what) { paging_bench::Die("bench_history_paging", what); }

}  // namespace

int main(int argc, char** argv) {
  const auto [count, per_page, runs] = paging_bench::ParseFlags(argc, argv);
  base::ScopedTempDir tmp("fw-history-paging-");
  versions::Store store(tmp.Sub("versions"));
  // Versions 10 ms apart on a clock of their own: each gets its own name.
  base::FakeClock clock(std::chrono::system_clock::now());
  store.SetClock(&clock, [](versions::SysTime) { return 0; });
  const std::string doc = tmp.Sub("notes.html");
  const std::string key = versions::Key(doc, "");
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string page = fmt::format("<!doctype html><html><body><h1>Notes</h1><p>revision {}</p></body></html>\n", i);
    if (auto p = store.Backup(key, doc, page); !p) Die("backup failed: " + p.error().message());
    clock.Advance(std::chrono::milliseconds(10));
  }
  std::printf("stored %d versions in %.0f ms\n", count, Ms(start));

  std::vector<double> walks, listings;
  size_t pages = 0;
  for (int r = 0; r < runs; ++r) {
    start = Clock::now();
    auto all = store.Page(doc, "", "", -1);
    listings.push_back(Ms(start));
    if (!all || static_cast<int>(all->size()) != count) Die("the listing is not whole");

    start = Clock::now();
    std::string cursor;
    size_t seen = 0;
    pages = 0;
    for (;;) {
      auto page = store.Page(doc, "", cursor, per_page);
      if (!page) Die("a page failed: " + page.error().message());
      if (page->empty()) break;
      seen += page->size();
      ++pages;
      cursor = page->back().name;
    }
    walks.push_back(Ms(start));
    if (static_cast<int>(seen) != count) Die("the walk missed versions");
  }
  const double walk = Median(walks), listing = Median(listings);
  std::printf("walk_ms=%.2f (%zu pages of %d, %.3f ms a page) listing_ms=%.2f ratio=%.2fx (goal <= 2x)\n", walk,
              pages, per_page, walk / static_cast<double>(pages), listing, walk / listing);
  return 0;
}
