// Classifies two versions of a generated page island whose "api" holds a
// list of 5,000 items, and prints the median time of three comparisons:
//   - ids: items with ids, shuffled, 50 removed, 100 edited, 30 added (1,500 similarity pairs);
//   - mixed: a quarter of the items without ids (matched by content, and the
//     edited ones by similarity or, past the pair bound, by position);
//   - hash: islandHash of the island (the guard digests every baseline).
// Goal: the ids and mixed comparisons under 100 ms.
//
// Then, in the same run, the guard observing one save of a 6 MB page (the
// bytes it replaced were the ones of the save before), with and without a
// data rules tag, against one parse of that page by lib/html (goal: within
// 2x of one parse); and the bytes and memory held by 100 saves of a 2 MiB
// page queued behind a blocked job. A save edits one to-do item, as a save
// from the page does; a save that changes the page outside its list (read
// whole) is printed for comparison.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include <future>
#include <memory>

#include "core/data/rules/extract.h"
#include "core/data/rules/rules_tag.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/island_writes.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/typed.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/html/parse.h"

namespace {

using fernwick::dataapi::List;
using fernwick::dataapi::Object;
using fernwick::dataapi::Value;
using namespace fernwick::dataguard;

constexpr int kItems = 5000;
constexpr int kRuns = 11;
// Runs of each measurement on the 6 MB page.
constexpr int kPageRuns = 5;
// Saves of the 6 MB page observed before the measured ones.
constexpr int kWarmSaves = 2;

const char* kWords[] = {"alpha", "budget", "review", "ship", "draft", "meeting", "notes", "plan",
                        "client", "update", "invoice", "design", "test", "launch", "report", "call"};

std::string Sentence(std::mt19937& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s.push_back(' ');
    s += kWords[rng() % 16];
  }
  return s;
}

Value MakeItem(std::mt19937& rng, int i, bool with_id) {
  Object o;
  if (with_id) o.Set("id", Value(i));
  o.Set("title", Value("Task " + std::to_string(i) + " " + Sentence(rng, 3)));
  o.Set("body", Value(Sentence(rng, 12)));
  o.Set("tags", Value(List{Value(kWords[i % 16]), Value(kWords[(i * 7) % 16])}));
  o.Set("done", Value(i % 3 == 0));
  o.Set("estimate", Value(i % 13));
  return Value(std::move(o));
}

Value Island(List items) {
  Object api;
  api.Set("title", Value("Project board"));
  api.Set("items", Value(std::move(items)));
  Object o;
  o.Set("api", Value(std::move(api)));
  o.Set("@form", Value("stored"));
  return Value(std::move(o));
}

// Before and after islands; id_every: every how many items carry no id (0: all do).
std::pair<Value, Value> Versions(int id_every) {
  std::mt19937 rng(42);
  List before;
  for (int i = 0; i < kItems; ++i) before.push_back(MakeItem(rng, i, id_every == 0 || i % id_every != 0));
  List after = before;
  std::shuffle(after.begin(), after.end(), rng);
  after.erase(after.begin(), after.begin() + 50);
  for (int k = 0; k < 100; ++k) {
    Object& o = after[static_cast<size_t>(k * 37)].object();
    o.Set("body", Value(o.Get("body")->text() + " edited"));
  }
  for (int k = 0; k < 30; ++k) after.push_back(MakeItem(rng, kItems + k, true));
  return {Island(std::move(before)), Island(std::move(after))};
}

double MedianMs(const std::function<void()>& f, int runs = kRuns) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The calling thread's processor time in milliseconds.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The median processor time of f over kPageRuns runs: on a shared machine
// the wall time of second-long steps mostly measures the other processes.
double MedianCpuMs(const std::function<void()>& f) {
  std::vector<double> times;
  for (int r = 0; r < kPageRuns; ++r) {
    double t0 = ThreadCpuMs();
    f();
    times.push_back(ThreadCpuMs() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

constexpr std::string_view kRulesTag =
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\": \"h1\", \"todos\": [\"#todos li\", {\"id\": \"@data-id\", \"text\": \".\"}]}</script>\n";

// A to-do page of about `bytes` bytes whose item `edited` says "edited".
std::string BigPage(size_t bytes, bool rules, int edited, std::string_view title = "Project board") {
  std::string out = "<!DOCTYPE html>\n<html><head><title>Todos</title>\n";
  if (rules) out += kRulesTag;
  out += "</head>\n<body>\n<h1>" + std::string(title) + "</h1>\n<ul id=\"todos\">\n";
  std::mt19937 rng(7);
  for (int i = 0; out.size() < bytes; ++i) {
    out += "  <li data-id=\"" + std::to_string(i) + "\">" + (i == edited ? std::string("edited ") : std::string()) +
           Sentence(rng, 20) + "</li>\n";
  }
  out += "</ul>\n</body></html>\n";
  return out;
}

// The resident memory of the process in bytes.
size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * 4096;
}

// A guard over history folders in a temporary folder, logging nothing.
struct BenchGuard {
  ::base::ScopedTempDir dir{"fw-bench-guard-"};
  Guard guard{StateStore([this](std::string_view, std::string_view) -> ::base::Result<std::string> {
                return dir.path();
              }),
              std::make_shared<IslandExtractor>()};
  BenchGuard() {
    guard.SetLog([](std::string_view) {});
  }
  Observation Obs(::base::SharedBytes now, std::optional<::base::SharedBytes> prev, std::string hash = "") {
    Observation o;
    o.Key = "bench";
    o.AbsPath = dir.Sub("page.html");
    o.NewHTML = std::move(now);
    o.NewHash = std::move(hash);
    o.PrevHTML = std::move(prev);
    o.Prov = std::string(kUIGestured);
    return o;
  }
};

// The median time of the guard observing save r of kRuns saves of a page,
// each replacing the bytes of the save before. As the save road does, the
// observation gets the written bytes' hash (the save road computes it beside
// the write) and the replaced bytes as read from the file (equal bytes, not
// the same buffer). outside: each save also changes the page's heading,
// outside its list.
double ObserveSaveMs(bool rules, size_t bytes, bool outside = false) {
  std::vector<::base::SharedBytes> pages, replaced;
  std::vector<std::string> hashes;
  for (int r = 0; r <= kWarmSaves + kPageRuns; ++r) {
    std::string p = BigPage(bytes, rules, r, outside ? "Project board " + std::to_string(r) : "Project board");
    replaced.push_back(p);
    hashes.push_back(::base::Sha256Hex(p));
    pages.push_back(std::move(p));
  }
  BenchGuard g;
  (void)g.guard.Observe(g.Obs(pages[0], std::nullopt, hashes[0]));
  int r = 0;
  // The first saves after the page was seeded grow the process's heap to
  // what the page's islands and the guard's caches of them hold; a server
  // that saves the page runs past that.
  for (; r < kWarmSaves;) {
    ++r;
    (void)g.guard.Observe(g.Obs(pages[r], replaced[r - 1], hashes[r]));
  }
  return MedianCpuMs([&] {
    ++r;
    auto judged = g.guard.Observe(g.Obs(pages[r], replaced[r - 1], hashes[r]));
    if (!judged) std::printf("observe failed: %s\n", judged.error().message().c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Keep freed memory in the process and big buffers on the heap: otherwise
  // every run of a step that frees what it built (a parse and its tree)
  // faults its pages in anew, and on this machine those faults cost several
  // times the parse itself, so the peer measured mostly page faults. A
  // running server's heap is warm the same way.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // For profiling (valgrind --tool=callgrind --toggle-collect='*MedianCpuMs*'):
  // "parse" runs only the parses, "observe" only the observation with data
  // rules, "observe-plain" only the one without, "observe-outside" only the
  // one whose saves change the heading too, "read" only the read of the
  // page's data by its rules from the parsed page.
  const std::string_view only = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  if (only == "parse") {
    const std::string page = BigPage(6'000'000, true, -1);
    std::printf("one lib/html parse:         %8.2f ms\n", MedianCpuMs([&] { (void)::html::Parse(page); }));
    return 0;
  }
  if (only == "read") {
    auto doc = fernwick::dataapi::ParseBytes(BigPage(6'000'000, true, -1));
    auto tag = doc ? fernwick::dataapi::FindRulesIn(*doc, "api") : std::nullopt;
    if (!tag || !*tag) return 1;
    fernwick::dataapi::ExtractOptions options;
    options.version = (*tag)->version;
    std::printf("the rules read:             %8.2f ms\n",
                MedianCpuMs([&] { (void)fernwick::dataapi::ExtractWith(*doc, (*tag)->rules, options); }));
    return 0;
  }
  if (only == "observe-outside") {
    std::printf("observe a save:             %8.2f ms\n", ObserveSaveMs(true, 6'000'000, true));
    return 0;
  }
  if (only == "observe" || only == "observe-plain") {
    std::printf("observe a save:             %8.2f ms\n", ObserveSaveMs(only == "observe", 6'000'000));
    return 0;
  }
  auto [b1, a1] = Versions(0);
  auto [b2, a2] = Versions(4);
  Destruction d1, d2;
  double ids = MedianMs([&] { d1 = ClassifyDestruction(b1, a1); });
  double mixed = MedianMs([&] { d2 = ClassifyDestruction(b2, a2); });
  std::string h;
  double hash = MedianMs([&] { h = IslandHash(b1); });

  std::printf("island: %d items\n", kItems);
  std::printf("classify, items with ids:   %8.2f ms  (goal < 100 ms: %s)  removed %lld, modified %lld, fallback %s, fire %s\n", ids,
              ids < 100 ? "met" : "MISSED", static_cast<long long>(d1.RemovedItems),
              static_cast<long long>(d1.ModifiedAtoms), d1.FuzzyFallback ? "yes" : "no",
              ShouldFire(kUIGestured, false, b1, a1, d1, false) ? "yes" : "no");
  std::printf("classify, a quarter id-less:%8.2f ms  (goal < 100 ms: %s)  removed %lld, modified %lld, fallback %s\n",
              mixed, mixed < 100 ? "met" : "MISSED", static_cast<long long>(d2.RemovedItems),
              static_cast<long long>(d2.ModifiedAtoms), d2.FuzzyFallback ? "yes" : "no");
  std::printf("islandHash of the island:   %8.2f ms\n", hash);

  constexpr size_t kPageBytes = 6'000'000;
  const std::string page = BigPage(kPageBytes, true, -1);
  double parse = MedianCpuMs([&] {
    auto doc = ::html::Parse(page);
    if (!doc) std::printf("parse failed\n");
  });
  double with_rules = ObserveSaveMs(true, kPageBytes);
  double without_rules = ObserveSaveMs(false, kPageBytes);
  double outside = ObserveSaveMs(true, kPageBytes, true);
  std::printf("page: %.1f MB, %s\n", page.size() / 1e6, "one list of to-do items");
  std::printf("(processor time of the measuring thread, median of %d)\n", kPageRuns);
  std::printf("one lib/html parse:         %8.2f ms\n", parse);
  std::printf("observe a save, data rules: %8.2f ms  (%.2fx a parse; goal <= 2x: %s)\n", with_rules,
              with_rules / parse, with_rules <= 2 * parse ? "met" : "MISSED");
  std::printf("observe a save, no rules:   %8.2f ms  (%.2fx a parse; goal <= 2x: %s)\n", without_rules,
              without_rules / parse, without_rules <= 2 * parse ? "met" : "MISSED");
  std::printf("  a save that also changes the heading (the page read whole): %.2f ms (%.2fx a parse)\n", outside,
              outside / parse);

  // Where an observation's time goes, step by step, on the page with rules:
  // first the steps of a page read whole, then the read of a page from the
  // page before it.
  {
    const std::string next = BigPage(kPageBytes, true, 3);
    IslandExtractor ext;
    std::optional<Value> before, after;
    double extract = MedianCpuMs([&] { after = *ext.Extract(next); });
    // The extraction's two parts: the page's parse, and the read of its
    // data by its rules from the parsed page.
    double parse_part = MedianCpuMs([&] { (void)fernwick::dataapi::ParseBytes(next); });
    double rules_read = -1;
    if (auto doc = fernwick::dataapi::ParseBytes(next)) {
      auto tag = fernwick::dataapi::FindRulesIn(*doc, "api");
      if (tag && *tag) {
        fernwick::dataapi::ExtractOptions options;
        options.version = (*tag)->version;
        rules_read = MedianCpuMs([&] { (void)fernwick::dataapi::ExtractWith(*doc, (*tag)->rules, options); });
      }
    }
    before = *ext.Extract(page);
    Destruction d;
    double classify = MedianCpuMs([&] { d = ClassifyDestruction(*before, *after); });
    // As the guard does from one save to the next: the island before was
    // indexed when it was the island after, and the baseline written from
    // it is reused for the unchanged items.
    auto before_leaves = IndexTypedLeaves(*before);
    double typed = MedianCpuMs([&] {
      auto after_leaves = IndexTypedLeaves(*after);
      (void)UpdateTyped(*before, *after, {}, 1, before_leaves.get(), after_leaves.get());
    });
    IslandWrites prev;
    std::string prev_data;
    Reuse cold;
    cold.record = &prev.data_pieces;
    (void)WriteDataReusing(&prev_data, *before, cold);
    cold.record = &prev.digest_pieces;
    WriteDigestReusing(&prev.digest, *before, cold);
    std::string data, digest;
    double write = MedianCpuMs([&] {
      IslandWrites next;
      data.clear();
      digest.clear();
      (void)WriteDataReusing(&data, *after, Reuse{&*before, prev_data, &prev.data_pieces, &next.data_pieces});
      WriteDigestReusing(&digest, *after, Reuse{&*before, prev.digest, &prev.digest_pieces, &next.digest_pieces});
    });
    double sha = MedianCpuMs([&] { (void)::base::Sha256Hex(digest); });
    State st;
    st.Base = Baseline{data, "h", 1, /*DataCompact=*/true};
    std::string file;
    double encode = MedianCpuMs([&] { file = *EncodeState(st); });
    double decode = MedianCpuMs([&] { (void)DecodeIsland(DecodeState(file)->Base->Data); });
    // The state is decoded only when the guard did not write it last (the
    // first save of a page after a start).
    std::printf("  steps read whole: extract %.0f (parse %.0f, rules read %.1f), classify %.0f, typed values %.0f, baseline JSON and digest %.0f, "
                "SHA-256 of the digest %.0f, state encode %.0f; state decode at the first save after a start %.0f ms\n",
                extract, parse_part, rules_read, classify, typed, write, sha, encode, decode);
    RecordedIsland seed = ext.ExtractRecorded(page);
    double changed = -1;
    if (seed.record != nullptr && seed.island && *seed.island) {
      changed = MedianCpuMs([&] { (void)ext.ExtractChanged(*seed.record, page, **seed.island, next); });
    }
    std::printf("  read from the page before (one item changed): %.2f ms\n", changed);
  }

  // 100 saves of a 2 MiB page queued behind a job that blocks the page.
  {
    BenchGuard g;
    auto queue = std::make_shared<Queue>(2);
    g.guard.SetQueue(queue);
    std::promise<void> go, started;
    auto gate = go.get_future().share();
    queue->Do("bench", [&, gate] {
      started.set_value();
      gate.wait();
    });
    started.get_future().wait();
    std::vector<std::string> saves;
    for (int i = 0; i <= 100; ++i) saves.push_back(BigPage(size_t{2} << 20, true, i));
    size_t rss0 = ResidentBytes();
    for (int i = 1; i <= 100; ++i) g.guard.ObserveLater(g.Obs(saves[i], saves[i - 1]));
    size_t held = g.guard.BacklogBytes("bench");
    size_t rss1 = ResidentBytes();
    go.set_value();
    queue->Settle();
    std::printf("100 queued saves of a %.1f MiB page: %.1f MiB in the backlog (bound %.0f MiB), resident +%.1f MiB\n",
                saves[1].size() / 1048576.0, held / 1048576.0, kMaxBacklogBytes / 1048576.0,
                (rss1 > rss0 ? rss1 - rss0 : 0) / 1048576.0);
  }
  return 0;
}
