// Reads and writes one generated 5 MiB JSON document with lib/json and with
// nlohmann/json in the same run, and prints the throughput of each and the
// ratio (nlohmann time / our time; above 1 means we are faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace {

constexpr size_t kTargetBytes = 5 << 20;

// A document shaped like the records the system keeps: an array of objects
// with short keys, texts (some with escapes and non-ASCII), integers,
// doubles, flags, nulls and small nested arrays and objects.
std::string MakeDocument() {
  std::mt19937_64 rng(42);
  static const char* words[] = {"alpha", "beta", "gamma", "delta", "page", "sheet", "row",
                                "caf\u00e9", "na\u00efve", "\u65e5\u672c", "tab\there",
                                "quote\"d", "line\nbreak", "<b>&amp;</b>", "\U0001F600"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  json::Value root = json::Value::MakeArray();
  std::string probe;
  size_t approx = 0;
  for (int i = 0; approx < kTargetBytes; i++) {
    json::Value rec = json::Value::MakeObject();
    rec.Set("id", i);
    rec.Set("name", std::string(words[rng() % kWords]) + " " + words[rng() % kWords]);
    rec.Set("path", fmt::format("/home/user/Documents/project-{}/page-{}.html", rng() % 100, i));
    rec.Set("size", static_cast<int64_t>(rng() % 10000000));
    rec.Set("ratio", static_cast<double>(rng() % 1000000) / 7919.0);
    rec.Set("score", std::ldexp(static_cast<double>(rng() >> 11), -40));
    rec.Set("open", rng() % 2 == 0);
    rec.Set("owner", rng() % 5 == 0 ? json::Value() : json::Value("yours"));
    json::Value tags = json::Value::MakeArray();
    for (size_t t = 0, n = rng() % 5; t < n; t++) tags.Append(words[rng() % kWords]);
    rec.Set("tags", std::move(tags));
    json::Value cells = json::Value::MakeArray();
    for (int c = 0; c < 6; c++) cells.Append(static_cast<int64_t>(rng() % 1000) - 500);
    rec.Set("cells", std::move(cells));
    rec.Set("meta", json::Value::MakeObject()
                        .Set("etag", fmt::format("{:016x}", rng()))
                        .Set("version", static_cast<int>(rng() % 40))
                        .Set("note", std::string(rng() % 60, 'x')));
    probe.clear();
    (void)json::Append(&probe, rec, json::GoNoHtmlOptions());
    approx += probe.size() + 1;
    root.Append(std::move(rec));
  }
  return *json::Write(root, json::GoNoHtmlOptions());
}

template <typename F>
double BestSeconds(F&& f, int reps) {
  double best = 1e100;
  for (int i = 0; i < reps; i++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

void Report(const char* what, size_t bytes, double ours, double peer) {
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("%-6s lib/json %8.1f MiB/s (%7.2f ms)   nlohmann %8.1f MiB/s (%7.2f ms)   ratio %.2fx\n",
              what, mib / ours, ours * 1e3, mib / peer, peer * 1e3, peer / ours);
}

}  // namespace

int main() {
  const std::string doc = MakeDocument();
  std::printf("document: %zu bytes\n", doc.size());
  constexpr int kReps = 15;

  // Both libraries must accept the document and agree on its size.
  auto ours = json::Read(doc);
  if (!ours) {
    std::fprintf(stderr, "lib/json failed: %s\n", ours.error().message().c_str());
    return 1;
  }
  nlohmann::json peer = nlohmann::json::parse(doc);
  if (peer.size() != ours->size()) {
    std::fprintf(stderr, "element counts differ: %zu vs %zu\n", ours->size(), peer.size());
    return 1;
  }

  size_t sink = 0;
  double read_ours = BestSeconds([&] { sink += json::Read(doc)->size(); }, kReps);
  double read_peer = BestSeconds([&] { sink += nlohmann::json::parse(doc).size(); }, kReps);
  Report("read", doc.size(), read_ours, read_peer);

  double write_ours = BestSeconds(
      [&] { sink += json::Write(*ours, json::GoNoHtmlOptions())->size(); }, kReps);
  double write_peer = BestSeconds([&] { sink += peer.dump().size(); }, kReps);
  Report("write", doc.size(), write_ours, write_peer);

  double go_ours = BestSeconds([&] { sink += json::Write(*ours)->size(); }, kReps);
  double script_ours = BestSeconds([&] { sink += json::WriteScript(*ours).size(); }, kReps);
  std::printf("lib/json Go style with HTML escaping %.2f ms, script style %.2f ms\n", go_ours * 1e3,
              script_ours * 1e3);
  return sink == 0 ? 1 : 0;
}
