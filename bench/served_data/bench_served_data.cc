// The data interface of a served page, in two modes.
//
//   bench_served_data write [ROUNDS]
//     A program writes one field of a 5 MiB page (POST /_/api/page-*.html
//     with its If-Match) through the test host over one keep-alive
//     connection, the field at the top, in the middle and at the end of the
//     page, interleaved with the floor: the same number of bytes written
//     beside a file, fsynced and renamed over it, with the folder fsynced.
//     Cold writes (the first of a page the host has not read yet) are taken
//     apart: one into each of several fresh pages at each place, the places
//     taking turns, then the first of the page written again and again.
//     Prints for each place p50, p99 and p10/p90 of both sides, the cold
//     writes' p50 and spread, the page faults the process took during them
//     (fresh memory), the ratios of the medians to the floor's (goal: at most
//     3, warm and cold) and the load.
//   bench_served_data serve FOLDER
//     Serves FOLDER through the test host; prints the port on its first
//     line and serves until standard input closes (the `run` script drives
//     it and nginx with wrk).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "bench/common/served_folder_host.h"
#include "core/served/host/test_host.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::LoopbackClient;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;

constexpr size_t kPageSize = 5 * 1024 * 1024;

// Where the written field stands in the page.
enum class At { kTop, kMiddle, kEnd };
const char* Named(At at) { return at == At::kTop ? "top" : at == At::kMiddle ? "middle" : "end"; }

// A page of about kPageSize bytes whose one data field is its heading, at
// the top of the body, in the middle of the page or at its end (the rest
// is the same whatever the heading).
std::string FieldPage(std::string_view title, At at) {
  static const std::string items = [] {
    std::string out;
    for (int n = 0; out.size() < kPageSize; ++n)
      out += "  <li data-id=\"" + std::to_string(n) + "\">item " + std::to_string(n) + " with some words of text</li>\n";
    return out;
  }();
  const std::string heading = "<h1>" + std::string(title) + "</h1>\n";
  const size_t half = items.find("<li", items.size() / 2);
  std::string body;
  if (at == At::kTop) body = heading + "<ul>\n" + items + "</ul>\n";
  if (at == At::kMiddle) body = "<ul>\n" + items.substr(0, half) + "</ul>\n" + heading + "<ul>\n" + items.substr(half) + "</ul>\n";
  if (at == At::kEnd) body = "<ul>\n" + items + "</ul>\n" + heading;
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n"
         "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{\"title\":\"h1\"}"
         "</script>\n</head>\n<body>\n" +
         body + "</body></html>\n";
}

// The fresh pages at each place that take one cold write each.
constexpr int kColdPages = 5;
std::string ColdPage(At at, int k) { return std::string("page-") + Named(at) + "-cold" + std::to_string(k) + ".html"; }

// One write of the field of file, tag its page's tag: the time it took,
// or a negative one when it was not answered as asked.
double WriteField(LoopbackClient& client, fernwick::servedhost::testing::TestHost& host, const std::string& file,
                  const std::string& tag, const std::string& title) {
  const std::string body = "{\"title\":\"" + title + "\"}";
  auto t0 = Steady::now();
  auto [status, answer] = client.Do("POST", host.public_host, "/_/api/" + file,
                                    "Content-Type: application/json\r\nIf-Match: " + tag + "\r\n", body);
  const double ms = Ms(Steady::now() - t0);
  if (status == 200 && answer == body) return ms;
  std::fprintf(stderr, "bench served_data: a write of %s answered %d %s\n", file.c_str(), status, answer.c_str());
  return -1;
}

// The writes at one place: the cold ones, the warm ones and the floor's
// beside them, and the faults of fresh memory the cold ones took. The page
// the cold writes start from, and the floor's bytes beside them, are made
// before the host starts: the bench's own buffers, freed between its
// writes, would be memory the host's first writes take without a fault.
struct Place {
  explicit Place(At a)
      : at(a), start_tag(fernwick::specwire::Etag(FieldPage("start", a))), cold_floor(FieldPage("cold", a)) {}
  At at;
  std::string start_tag;
  std::string cold_floor;
  std::vector<double> ours, floor, cold;
  long cold_faults = 0;
};

long MinorFaults() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt;
}

// One write of the field of file at place, timed as ours or, with the
// page faults the process took meanwhile, as a cold one; false when it was
// not answered as asked.
bool TimedWrite(Place& place, bool cold, LoopbackClient& client, fernwick::servedhost::testing::TestHost& host,
                const std::string& file, const std::string& tag, const std::string& title) {
  const long faults = MinorFaults();
  const double ms = WriteField(client, host, file, tag, title);
  if (ms < 0) return false;
  if (cold) place.cold_faults += MinorFaults() - faults;
  (cold ? place.cold : place.ours).push_back(ms);
  return true;
}

// One floor write of bytes (made before it is timed) beside place.
void TimedFloorWrite(Place& place, const std::string& site, const std::string& bytes) {
  auto t0 = Steady::now();
  FloorWrite(site + "/floor.html", bytes);
  place.floor.push_back(Ms(Steady::now() - t0));
}

// A cold write into each fresh page of each place, each beside its floor.
// The places take turns, each going first in turn: the host's first writes
// take memory the process never had, which costs more than memory it had,
// and that falls to every place alike instead of to the one measured first.
bool ColdWrites(std::vector<Place>& places, const std::string& site, fernwick::servedhost::testing::TestHost& host) {
  LoopbackClient client(host.port);
  for (int k = 0; k < kColdPages; ++k) {
    const bool mine_first = k % 2 == 0;
    for (size_t j = 0; j < places.size(); ++j) {
      Place& place = places[(j + k) % places.size()];
      if (!mine_first) TimedFloorWrite(place, site, place.cold_floor);
      if (!TimedWrite(place, true, client, host, ColdPage(place.at, k), place.start_tag, "cold")) return false;
      if (mine_first) TimedFloorWrite(place, site, place.cold_floor);
    }
  }
  return true;
}

// rounds writes of the field at one place, each beside its floor; the
// first write of the page written again is cold as well.
bool WritesAt(Place& place, int rounds, const std::string& site, fernwick::servedhost::testing::TestHost& host) {
  const At at = place.at;
  const std::string file = std::string("page-") + Named(at) + ".html";
  LoopbackClient client(host.port);
  std::string tag = place.start_tag;
  for (int i = 0; i < rounds; ++i) {
    const std::string title = "edit " + std::to_string(1000 + i);
    const std::string floor_bytes = FieldPage(title, at);
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      if (mine) {
        if (!TimedWrite(place, i == 0, client, host, file, tag, title)) return false;
        tag = fernwick::specwire::Etag(floor_bytes);
      } else {
        TimedFloorWrite(place, site, floor_bytes);
      }
    }
  }
  if (base::ReadFile(site + "/" + file).value_or("") != FieldPage("edit " + std::to_string(999 + rounds), at)) {
    std::fprintf(stderr, "bench served_data: %s holds other bytes than the last write's\n", file.c_str());
    return false;
  }
  return true;
}

// A place's figures: its writes' and its floor's, and their ratios.
void PrintPlace(const Place& place) {
  const std::vector<double>& ours = place.ours;
  const std::vector<double>& floor = place.floor;
  const std::vector<double>& cold = place.cold;
  const double a = Percentile(ours, 0.5), b = Percentile(floor, 0.5), c = Percentile(cold, 0.5);
  const double cold_max = *std::max_element(cold.begin(), cold.end());
  std::printf(
      "one-field write into 5 MiB (%-6s) p50 %8.3f ms p99 %8.3f (p10 %.3f, p90 %.3f) cold p50 %.3f (%zu, %.3f-%.3f, "
      "%ld page faults)  floor p50 %8.3f ms p99 %8.3f (p10 %.3f, p90 %.3f)  ratio %.2f, cold %.2f (max %.2f) "
      "(goal <= 3)  load %s\n",
      Named(place.at), a, Percentile(ours, 0.99), Percentile(ours, 0.1), Percentile(ours, 0.9), c, cold.size(),
      *std::min_element(cold.begin(), cold.end()), cold_max, place.cold_faults, b,
      Percentile(floor, 0.99), Percentile(floor, 0.1), Percentile(floor, 0.9), a / b, c / b, cold_max / b,
      fernwick::bench::LoadAverages().c_str());
}

int Writes(int rounds) {
  auto dir = base::MakeTempDir("fw-bench-served-data-");
  if (!dir) return 1;
  const std::string site = *dir + "/site";
  if (!base::MkdirAll(site, 0755)) return 1;
  // A page a person edits has been on disk a while: its bytes are synced
  // before the host serves it, as an editor's save or the system's write-back
  // left them.
  for (At at : {At::kTop, At::kMiddle, At::kEnd}) {
    FloorWrite(site + std::string("/page-") + Named(at) + ".html", FieldPage("start", at));
    for (int k = 0; k < kColdPages; ++k) FloorWrite(site + "/" + ColdPage(at, k), FieldPage("start", at));
  }
  std::printf("folder %s, load %s\n", dir->c_str(), fernwick::bench::LoadAverages().c_str());
  std::vector<Place> places;
  for (At at : {At::kTop, At::kMiddle, At::kEnd}) places.emplace_back(at);
  {
    fernwick::servedhost::testing::TestHost host(site);
    if (!host.error.empty()) {
      std::fprintf(stderr, "%s\n", host.error.c_str());
      return 1;
    }
    if (!ColdWrites(places, site, host)) return 1;
    for (Place& place : places) {
      if (!WritesAt(place, rounds, site, host)) return 1;
      PrintPlace(place);
    }
  }
  (void)base::RemoveAll(*dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program keeps large freed buffers (core/program/entry/entry.cc); so does
  // the host measured here.
  base::KeepLargeBuffers();
  const std::string mode = argc > 1 ? argv[1] : "write";
  if (mode == "serve" && argc == 3) return fernwick::bench::ServeFolderUntilInputCloses(argv[2]);
  if (mode == "write") {
    // The first write of the page written again is a cold one: at least
    // one more is warm.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
    if (rounds >= 2) return Writes(rounds);
    std::fprintf(stderr, "bench served_data: ROUNDS must be at least 2\n");
    return 2;
  }
  std::fprintf(stderr, "usage: bench_served_data write [ROUNDS] | serve FOLDER\n");
  return 2;
}
