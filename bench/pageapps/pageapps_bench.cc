// The stores of installed apps against the floor of the system calls they
// cannot avoid, in the same run:
//   put:    Put of one changed record in a store of 200 apps, against
//           writing the same bytes to a temporary file, fsync, rename and
//           fsync of the folder (goal: 1.3x or less);
//   recent: RecentActivity(20) of each of 200 apps whose logs (100 entries
//           each) were read before, against two stat calls per app
//           (goal: 3x or less);
//   codediff: CodeDiff of the worst case it builds a table for (2,000
//           lines a side, every other line changed) read from two files,
//           against GNU diff run on the same two files (goal: 2x or less);
//   parse:  ParseDeclaration of a 20 MiB page with its block at the top,
//           against a plain lib/html parse of the same page (goal: 1.2x
//           or less).
// Each round times the two in turn, rep after rep, so both meet the same
// load; each round prints p50 and p99 of both, their ratio and the load.
//
//   bench_pageapps [--rounds N] [--reps N] [--only put|recent|codediff|parse]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/snapshots/code_diff.h"
#include "core/apps/store/activity.h"
#include "core/apps/store/open.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/html/parse.h"

namespace {

using namespace fernwick::pageapps;

double Pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

template <typename F>
double Ms(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Die(const std::string& what) {
  fmt::print(stderr, "bench_pageapps: {}\n", what);
  std::exit(1);
}

// The floor of an atomic durable write: temporary file, fsync, rename,
// fsync of the folder.
void DurableWrite(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string tmp = dir + "/." + name + ".tmp", path = dir + "/" + name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    Die("the floor's write failed");
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0 || ::close(dfd) != 0) Die("the floor's folder sync failed");
}

struct Figures {
  double ours_p50, ours_p99, floor_p50, floor_p99;
};

template <typename A, typename B>
Figures Round(A&& ours, B&& floor, int reps) {
  std::vector<double> a, b;
  for (int i = 0; i < reps; ++i) {
    a.push_back(Ms(ours));
    b.push_back(Ms(floor));
  }
  return {Pct(a, 0.5), Pct(a, 0.99), Pct(b, 0.5), Pct(b, 0.99)};
}

void Report(std::string_view name, std::string_view floor_name, double goal, const std::vector<Figures>& rounds) {
  std::vector<double> ratios;
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Figures& f = rounds[i];
    ratios.push_back(f.ours_p50 / f.floor_p50);
    fmt::print("{} round {}: ours p50 {:.3f} ms p99 {:.3f} ms; {} p50 {:.3f} ms p99 {:.3f} ms; ratio {:.2f} "
               "(load {})\n",
               name, i + 1, f.ours_p50, f.ours_p99, floor_name, f.floor_p50, f.floor_p99, ratios.back(), fernwick::bench::LoadAverages());
  }
  std::sort(ratios.begin(), ratios.end());
  fmt::print("{}: median ratio {:.2f} over {} rounds, spread {:.2f}..{:.2f} (goal {:.1f}x or less)\n", name,
             ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back(), goal);
}

void Recent(const std::string& dir, const std::vector<std::string>& ids, int rounds, int reps);
void Diff(const std::string& dir, int rounds, int reps);
void Parse(int rounds, int reps);

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, reps = 40;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(2, std::atoi(argv[i + 1]));
  }
  // In $TMPDIR (else /tmp): point it at the disk of the configuration
  // folder to time the syncs that disk takes.
  auto made = base::MakeTempDir("fw-bench-pageapps-");
  if (!made) Die(made.error().message());
  const std::string dir = *made;
  auto stores = Open(dir);
  if (!stores) Die(stores.error().message());
  Store& store = *stores->apps;

  std::vector<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    Record r;
    r.id = fmt::format("{:016x}", 0x1000 + i);
    r.name = fmt::format("App {}", i);
    r.document_path = fmt::format("/home/someone/Documents/apps/app-{}.html", i);
    r.launcher_path = fmt::format("/home/someone/.local/share/applications/fernwick-{}.desktop", r.id);
    r.owner = "yours";
    r.installed_at = Stamp::UTC(std::chrono::system_clock::now());
    r.code.accepted = {std::string(64, 'a'), std::string(64, 'b')};
    if (auto st = store.Put(r); !st) Die(st.error().message());
    ids.push_back(r.id);
  }

  // put
  const std::string apps = base::filepath::Join(dir, "apps");
  int n = 0;
  std::string bytes;
  auto ours_put = [&] {
    Record r = *store.Get(ids[100]);
    r.name = fmt::format("App {}", ++n);
    if (auto st = store.Put(r); !st) Die(st.error().message());
  };
  ours_put();
  bytes = base::ReadFile(store.path()).value();
  auto floor_put = [&] { DurableWrite(apps, "floor.json", bytes); };
  if (only.empty() || only == "put") {
    std::vector<Figures> put_rounds;
    for (int r = 0; r < rounds; ++r) put_rounds.push_back(Round(ours_put, floor_put, reps));
    Report("put", "write+fsync+rename+fsync(folder)", 1.3, put_rounds);
    fmt::print("put: the store file is {} bytes\n", bytes.size());
  }
  if (only.empty() || only == "recent") Recent(dir, ids, rounds, reps);
  if (only.empty() || only == "codediff") Diff(dir, rounds, reps);
  if (only.empty() || only == "parse") Parse(rounds, std::max(3, reps / 5));
  (void)base::RemoveAll(dir);
  return 0;
}

namespace {

void Recent(const std::string& dir, const std::vector<std::string>& ids, int rounds, int reps) {
  for (const std::string& id : ids) {
    for (int i = 0; i < 100; ++i) {
      Activity a;
      a.kind = i % 3 ? "command" : "clipboard-read";
      a.power = "clipboard";
      a.reads = i;
      if (auto st = Log(dir, id, a); !st) Die(st.error().message());
    }
  }
  size_t sink = 0;
  auto ours_recent = [&] {
    for (const std::string& id : ids) sink += RecentActivity(dir, id, 20).size();
  };
  ours_recent();  // warm
  if (sink != 20 * ids.size()) Die("the warm read gave fewer entries than the logs hold");
  auto floor_recent = [&] {
    struct stat st {};
    for (const std::string& id : ids) {
      const std::string app = base::filepath::Join(dir, "apps", id);
      sink += ::stat((app + "/activity.jsonl").c_str(), &st) == 0;
      sink += ::stat((app + "/activity.1.jsonl").c_str(), &st) == 0;
    }
  };
  std::vector<Figures> recent_rounds;
  for (int r = 0; r < rounds; ++r) recent_rounds.push_back(Round(ours_recent, floor_recent, reps));
  Report("recent", "two stat calls per app", 3.0, recent_rounds);
  fmt::print("recent: 200 apps, 100 entries each ({})\n", sink);
}

void Diff(const std::string& dir, int rounds, int reps) {
  std::string before, after;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = fmt::format("  const cell{} = sheet.read(\"A{}\") + offset * {};", i, i, i % 7);
    before += line + "\n";
    after += (i % 2 ? fmt::format("  const cell{} = sheet.read(\"B{}\") - offset;", i, i) : line) + "\n";
  }
  const std::string a = base::filepath::Join(dir, "before.txt"), b = base::filepath::Join(dir, "after.txt");
  if (!base::WriteFile(a, before) || !base::WriteFile(b, after)) Die("could not write the two files");
  const std::vector<std::string> argv = {"/usr/bin/diff", a, b};
  auto probe = base::Run(argv, "", std::chrono::seconds(60));
  if (!probe || probe->status.code != 1) Die("GNU diff (/usr/bin/diff) is missing or did not find the changes");
  size_t sink = 0;
  auto ours = [&] {
    const std::string x = base::ReadFile(a).value(), y = base::ReadFile(b).value();
    sink += CodeDiff(x, y, 400).lines.size();
  };
  auto gnu = [&] {
    auto r = base::Run(argv, "", std::chrono::seconds(60));
    if (!r || r->status.code != 1) Die("GNU diff failed");
    sink += r->out.size();
  };
  std::vector<Figures> diff_rounds;
  for (int r = 0; r < rounds; ++r) diff_rounds.push_back(Round(ours, gnu, reps));
  Report("codediff", "GNU diff", 2.0, diff_rounds);
  fmt::print("codediff: 2,000 lines a side, 1,000 changed ({})\n", sink);
}

void Parse(int rounds, int reps) {
  std::string page = "<!doctype html><html><head><title>Big</title>"
                     "<script type=\"text/x-wisp-app\">{\"window\":{\"width\":900},\"can\":[\"files\"]}</script>"
                     "</head><body><table>";
  for (int i = 0; page.size() < (20u << 20); ++i) {
    page += fmt::format("<tr class=\"row\" data-i=\"{}\"><td>Item {}</td><td><a href=\"#r{}\">open</a></td>"
                        "<td><span class=\"n\">{}.50</span></td></tr>\n", i, i, i, i % 997);
  }
  page += "</table></body></html>";
  if (!ParseDeclaration(page)) Die("the page's declaration was not found");
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  fmt::print("parse: peak memory after ParseDeclaration alone {:.0f} MiB, the page {:.0f} MiB\n",
             static_cast<double>(usage.ru_maxrss) / 1024, static_cast<double>(page.size()) / (1 << 20));
  size_t sink = 0;
  auto ours = [&] { sink += ParseDeclaration(page)->can.size(); };
  auto plain = [&] { sink += html::Parse(page).value()->root() != nullptr; };
  std::vector<Figures> parse_rounds;
  for (int r = 0; r < rounds; ++r) parse_rounds.push_back(Round(ours, plain, reps));
  Report("parse", "lib/html Parse", 1.2, parse_rounds);
  fmt::print("parse: a {} byte page ({})\n", page.size(), sink);
}

}  // namespace
