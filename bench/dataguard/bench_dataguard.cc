// Classifies two versions of a generated page island whose "api" holds a
// list of 5,000 items, and prints the median time of three comparisons:
//   - ids: items with ids, shuffled, 50 removed, 100 edited, 30 added (1,500 similarity pairs);
//   - mixed: a quarter of the items without ids (matched by content, and the
//     edited ones by similarity or, past the pair bound, by position);
//   - hash: islandHash of the island (the guard digests every baseline).
// Goal: the ids and mixed comparisons under 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/dataguard/destruction.h"
#include "core/dataguard/fire_rule.h"
#include "core/dataguard/measures.h"

namespace {

using fernwick::dataapi::List;
using fernwick::dataapi::Object;
using fernwick::dataapi::Value;
using namespace fernwick::dataguard;

constexpr int kItems = 5000;
constexpr int kRuns = 11;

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

double MedianMs(const std::function<void()>& f) {
  std::vector<double> times;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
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
  return 0;
}
