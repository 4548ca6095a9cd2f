// Paging a served folder's long history against listing it once: a page
// with 6,000 version files in its history folder (and a few recovered
// copies), walked page by page at 20 rows a page (each page found by the
// cursor of the one before, as document access pages through a history)
// against one listing of every row. The folders were last changed a minute
// before, as an old history is. Prints the median of each over the runs and
// their ratio (goal: the walk within 2x of the listing), and the mean time
// of one page.
//
// Then the page's versions listing as its route builds it (the entries and
// their JSON text), in alternating rounds: from a fresh reading of both
// folders, as the route did before it used the kept listing, and from the
// kept listing; the medians, their spread, the ratio and the load.
//
//   bench_served_paging [--versions N] [--per-page N] [--runs N]
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/docaccess/paging_flags.h"
#include "core/served/answers/version_answers.h"
#include "core/served/answers/version_history.h"
#include "lib/base/file_util.h"

namespace {

using paging_bench::Clock;
using paging_bench::Load;
using paging_bench::Median;
using paging_bench::Ms;
namespace servedfront = fernwick::servedfront;

[[noreturn]] void Die(const std::string& what) { paging_bench::Die("bench_served_paging", what); }

}  // namespace

int main(int argc, char** argv) {
  const auto [count, per_page, runs] = paging_bench::ParseFlags(argc, argv);
  base::ScopedTempDir tmp("fw-served-paging-");
  const std::string site = tmp.Sub("site");
  const std::string vdir = site + "/.corvanta/versions/notes", rdir = site + "/.corvanta/recovered/notes";
  if (!base::MkdirAll(vdir) || !base::MkdirAll(rdir)) Die("cannot make the history folders");
  const int64_t start_ms = 1741096929000;
  for (int i = 0; i < count; ++i) {
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds(start_ms + int64_t{i} * 1000)};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    const std::string name = fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}-000+0000.html", static_cast<int>(ymd.year()),
                                         static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                         hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (!base::WriteFile(vdir + "/" + name, fmt::format("<p>revision {}</p>", i), 0644)) Die("cannot write " + name);
    if (i % 500 == 250 && !base::WriteFile(rdir + "/" + name, "<p>recovered</p>", 0644)) Die("cannot write " + name);
  }
  const struct timespec minute_ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  for (const std::string& d : {vdir, rdir}) (void)::utimensat(AT_FDCWD, d.c_str(), minute_ago, 0);

  std::vector<double> walks, listings;
  size_t pages = 0, total = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    auto all = servedfront::HistoryRows(site, "notes.html", true, "", -1);
    listings.push_back(Ms(t0));
    if (!all || all->size() < static_cast<size_t>(count)) Die("the listing is not whole");
    total = all->size();

    t0 = Clock::now();
    std::string cursor;
    size_t seen = 0;
    pages = 0;
    for (;;) {
      auto page = servedfront::HistoryRows(site, "notes.html", true, cursor, per_page);
      if (!page) Die("a page failed: " + page.error().message());
      if (page->empty()) break;
      seen += page->size();
      ++pages;
      cursor = page->back().ID;
    }
    walks.push_back(Ms(t0));
    if (seen != total) Die("the walk missed rows");
  }
  // The first listing read the folders; the others came from memory.
  const double fresh = listings.front();
  const double walk = Median(walks), listing = Median(listings);
  std::printf("served folder, %zu rows: walk_ms=%.2f (%zu pages of %d, %.4f ms a page) listing_ms=%.2f ratio=%.2fx "
              "(goal <= 2x); the first listing, reading the folders: %.2f ms, walk over it %.2fx\n",
              total, walk, pages, per_page, walk / static_cast<double>(pages), listing, walk / listing, fresh,
              walk / fresh);

  // The listing route's work, from the folders and from the kept listing.
  auto listing_text = [&](const std::vector<servedfront::VersionHistoryEntry>& entries) {
    auto text = servedfront::JsonStringify(servedfront::VersionListJSON(entries));
    if (!text || text->size() < entries.size()) Die("the listing's JSON failed");
    return text->size();
  };
  std::vector<double> read_ms, kept_ms;
  size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    const size_t read_bytes = listing_text(servedfront::DocumentHistory(site, "notes.html"));
    read_ms.push_back(Ms(t0));
    t0 = Clock::now();
    bytes = listing_text(*servedfront::KeptDocumentHistory(site, "notes.html"));
    kept_ms.push_back(Ms(t0));
    if (bytes != read_bytes) Die("the kept listing's JSON differs from the read one");
  }
  const auto spread = [](const std::vector<double>& v) {
    return fmt::format("{:.2f}-{:.2f}", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  std::printf("versions listing, %zu entries, %zu bytes of JSON: reading the folders %.2f ms (%s), kept %.2f ms (%s), "
              "kept/read %.2fx, load %.1f\n",
              total, bytes, Median(read_ms), spread(read_ms).c_str(), Median(kept_ms), spread(kept_ms).c_str(),
              Median(kept_ms) / Median(read_ms), Load());
  return 0;
}
