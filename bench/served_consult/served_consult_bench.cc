// A page save while the live-room service is attached, against the same
// save with the service detached plus curl posting the same admit and settle
// bodies to the same service: what the consultation costs beyond its two
// exchanges. The service is the fake of tests/servicefake (node), started
// once; both sides run interleaved in one run, for pages of 1 MiB and
// 20 MiB. Goal: the attached save within 1.5 times the floor.
// Prints p50 and p10/p90 in milliseconds, the ratio and the load.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "core/served/host/test_host.h"
#include "core/sync/service_program/line_process.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::CounterPage;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
namespace servedhost = fernwick::servedhost;
namespace servicerun = fernwick::servicerun;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// Posts JSON bodies to the service over one kept connection, as the core's
// requests go: the bearer secret and both epochs.
class Curl {
 public:
  Curl(std::string base, const std::string& secret, const std::string& self_epoch, const std::string& peer_epoch)
      : base_(std::move(base)), h_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + secret).c_str());
    headers_ = curl_slist_append(headers_, ("X-Trial-Epoch: " + self_epoch).c_str());
    headers_ = curl_slist_append(headers_, ("X-Trial-Peer-Epoch: " + peer_epoch).c_str());
    headers_ = curl_slist_append(headers_, "Expect:");
  }
  ~Curl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(h_);
  }
  void Post(const std::string& route, const std::string& body) {
    std::string answer;
    const std::string url = base_ + route;
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(h_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
      static_cast<std::string*>(out)->append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &answer);
    long status = 0;
    if (curl_easy_perform(h_) != CURLE_OK) Die("curl " + route);
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) Die(fmt::format("curl {} answered {}", route, status));
  }

 private:
  std::string base_;
  CURL* h_;
  curl_slist* headers_ = nullptr;
};

struct Site {
  servedhost::testing::TestHost& th;
  http::PlainClient client;
  std::string Token(const std::string& rel) {
    http::PlainRequest req;
    req.port = th.port;
    req.target = "/" + rel;
    req.header.Set("Host", th.public_host);
    req.header.Set("Sec-Fetch-Dest", "document");
    auto page = client.Fetch(req, 64 << 20);
    if (!page || page->status != 200) Die("page load of " + rel);
    const size_t at = page->body.find("savetoken=\"");
    if (at == std::string::npos) Die("no save token in " + rel);
    return page->body.substr(at + 11, 64);
  }
  // Saves page; false when the save was refused 503 (the service did not
  // answer within the consultation's 10 seconds); any other failure ends
  // the run.
  bool Save(const std::string& token, const std::string& page, const Steady::time_point* since = nullptr) {
    http::PlainRequest req;
    req.method = "POST";
    req.port = th.port;
    req.target = "/_/save/" + token;
    req.header.Set("Host", th.public_host);
    req.header.Set("Sec-Fetch-Site", "same-origin");
    req.header.Set("Content-Type", "text/html; charset=utf-8");
    req.body = page;
    auto answer = client.Fetch(req, 1 << 20);
    if (answer && answer->status == 503) return false;
    if (!answer || answer->status != 200)
      Die(fmt::format("save answered {} after {:.0f} ms: {}", answer ? answer->status : 0,
                      since ? Ms(Steady::now() - *since) : 0.0, answer ? answer->body.substr(0, 200) : ""));
    return true;
  }
};

// The body the fake (lean) kept last for route, as it arrived.
std::string LastBody(const std::string& data, std::string route) {
  for (char& c : route)
    if (c == '/') c = '_';
  auto body = base::ReadFile(data + "/last" + route + ".json");
  if (!body || body->empty()) Die("the fake kept no " + route);
  return std::move(*body);
}

void Sizes(servedhost::testing::TestHost& th, const std::string& dir, const std::string& data, Curl& curl,
           size_t size, int rounds) {
  Site site{th, {}};
  const std::string on = fmt::format("attached-{}.html", size), off = fmt::format("detached-{}.html", size);
  if (!base::WriteFile(dir + "/" + on, CounterPage(size, 0)) || !base::WriteFile(dir + "/" + off, CounterPage(size, 0)))
    Die("write pages");
  const std::string on_token = site.Token(on), off_token = site.Token(off);
  std::vector<double> ours, floor;
  int refused = 0;
  for (int i = 1; i <= rounds; ++i) {
    const std::string page = CounterPage(size, i);
    double attached = 0, detached = 0, posts = 0;
    bool admitted = true;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        auto t0 = Steady::now();
        admitted = site.Save(on_token, page, &t0);
        attached = Ms(Steady::now() - t0);
      } else {
        th.host->DetachService(true);
        auto t0 = Steady::now();
        if (!site.Save(off_token, page)) Die("a detached save answered 503");
        detached = Ms(Steady::now() - t0);
        th.host->DetachService(false);
      }
    }
    if (!admitted) {
      ++refused;
      (void)base::WriteFile(data + "/requests.jsonl", "");
      continue;
    }
    // The same two exchanges, straight from curl.
    const std::string admit = LastBody(data, "/v1/admit"), settle = LastBody(data, "/v1/settle");
    auto t0 = Steady::now();
    curl.Post("/v1/admit", admit);
    curl.Post("/v1/settle", settle);
    posts = Ms(Steady::now() - t0);
    (void)base::WriteFile(data + "/requests.jsonl", "");  // the next round's records only
    ours.push_back(attached);
    floor.push_back(detached + posts);
  }
  if (ours.empty()) {
    std::printf("save %5zu KiB  every attached save was refused (the service took over 10 s)  load %s", size / 1024,
                fernwick::bench::LoadAverages().c_str());
    return;
  }
  const double a = Percentile(ours, 0.5), b = Percentile(floor, 0.5);
  std::printf("save %5zu KiB  attached p50 %8.2f ms (p10 %.2f, p90 %.2f)  detached+curl p50 %8.2f ms (p10 %.2f, p90 %.2f)"
              "  ratio %.2f (goal <= 1.5)  rounds %d (%d refused after 10 s)  load %s",
              size / 1024, a, Percentile(ours, 0.1), Percentile(ours, 0.9), b, Percentile(floor, 0.1),
              Percentile(floor, 0.9), a / b, rounds, refused, fernwick::bench::LoadAverages().c_str());
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto dir = base::MakeTempDir("fw-bench-served-consult-");
  if (!dir) return 1;
  const std::string data = *dir + "-service";
  std::printf("folder %s, load %s\n", dir->c_str(), fernwick::bench::LoadAverages().c_str());
  {
    servicerun::StartOptions so;
    so.command = {"node", FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs", "--lean"};
    so.secret = base::RandomHex(32);
    so.data_dir = data;
    auto started = servicerun::LineProcess::Start(so);
    if (!started) Die(started.error().message());
    servedhost::testing::TestHost th(*dir, {.service = true});
    if (!th.error.empty()) Die(th.error);
    if (!th.host->SetServicePeer(started->ready.url, so.secret, started->ready.epoch)) Die("peer");
    Curl curl(started->ready.url, so.secret, th.host->Epoch(), started->ready.epoch);
    if (!std::getenv("FW_BENCH_BIG_ONLY")) Sizes(th, *dir, data, curl, 1 << 20, 30);
    Sizes(th, *dir, data, curl, 20 << 20, 8);
    started->process->Close(std::chrono::seconds(5));
  }
  (void)base::RemoveAll(*dir);
  (void)base::RemoveAll(data);
  curl_global_cleanup();
  return 0;
}
