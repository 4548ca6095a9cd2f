// Hidden recalculation of a small calculator page against Debian's
// chromium printing the same page (`chromium --headless=new --dump-dom
// <url>`), all in the same run:
//   cold: a fresh runner each time (the browser starts, runs the page,
//         saves it and is ended);
//   warm: one runner whose browser stays between runs.
// Before each run a program's data write changes an input, so the page has
// something to recalculate. Prints medians and both ratios (goals: warm at
// most 0.5x, cold at most 1.5x of the printing browser), and the whole data
// write with ?recalculate=wait on the warm browser for reference.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "core/data/recalc/find_browser.h"
#include "core/data/recalc/runner.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace {

using namespace fernwick;
using Clock = std::chrono::steady_clock;
using bench::Ms;
using bench::Percentile;

const std::string kCalc = R"(<!DOCTYPE html><html><head><script type="application/json" data-rules-name="api" data-rules-version="1">{"a":"#a","b":"#b","sum":"#sum"}</script></head><body>
<span id="a">1</span> + <span id="b">2</span> = <output id="sum">3</output>
<script>
const token = () => document.documentElement.getAttribute("savetoken");
window.wisp = {
  ready: Promise.resolve(),
  host: {versions: async () => (await fetch("/_/meta/" + token())).ok},
  save: {force: async () => {
    const root = document.documentElement.cloneNode(true);
    root.querySelectorAll('[wisp~="no-save"]').forEach((e) => e.remove());
    const r = await fetch("/_/save/" + token(), {method: "POST",
      headers: {"If-Match": document.documentElement.getAttribute("documentetag")},
      body: "<!DOCTYPE html>" + root.outerHTML});
    let body = {};
    try { body = await r.json(); } catch (e) {}
    return {ok: r.ok, code: body.code || "", msgType: body.msgType || ""};
  }},
};
document.addEventListener("DOMContentLoaded", () => {
  const n = (id) => Number(document.getElementById(id).textContent);
  document.getElementById("sum").textContent = String(n("a") + n("b"));
});
</script></body></html>)";

// The site's view of the runner.
class SiteRunner : public server::RecalcRunner {
 public:
  explicit SiteRunner(std::shared_ptr<recalc::Runner> r) : r_(std::move(r)) {}
  base::Status Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag) override {
    auto st = r_->Recalculate(ctx, url, etag);
    if (!st) return base::Fail(st.error().message(), st.error().code());
    return st;
  }
  std::string HeaderSecret() const override { return r_->HeaderSecret(); }

 private:
  std::shared_ptr<recalc::Runner> r_;
};

struct Site {
  base::ScopedTempDir tmp{"fw-recalc-bench-"};
  std::unique_ptr<versions::Store> store;
  std::shared_ptr<server::session::Manager> reg;
  std::unique_ptr<server::Server> srv;
  std::unique_ptr<http::Server> http;
  int port = 0;
  std::string host, url;

  Site() {
    const std::string home = tmp.Sub("home");
    (void)base::MkdirAll(home, 0700);
    (void)base::WriteFile(home + "/calc.html", kCalc);
    auto l = http::ListenTCP("127.0.0.1", 0);
    port = http::ListenerPort(**l);
    host = "calc.localhost:" + std::to_string(port);
    url = "http://" + host + "/calc.html";
    store = std::make_unique<versions::Store>(tmp.Sub("config/versions"));
    reg = server::session::Manager::New(home);
    srv = server::Server::NewHosted(host, {}, reg, nullptr, store.get());
    srv->SetInternalDir(tmp.Sub("config"));
    (void)reg->Register(home + "/calc.html", server::session::ViaOpened);
    http::ServerOptions opts;
    opts.handler = srv->Handler();
    http = std::make_unique<http::Server>(opts);
    http->Serve(*l);
  }
  ~Site() {
    http->Shutdown(Clock::now() + std::chrono::seconds(5));
    srv->Close();
  }
  // A program's write of input a; the status.
  int Write(int a, const std::string& query = "") {
    bench::LoopbackClient c(port);
    return c.Do("POST", host, "/_/api/calc.html" + query, "Content-Type: application/json\r\n",
                "{\"a\":" + std::to_string(a) + "}")
        .first;
  }
};

void Report(const char* name, const std::vector<double>& v) {
  std::printf("  %-34s median %8.1f ms  min %8.1f ms  (n=%zu)\n", name, Percentile(v, 0.5),
              *std::min_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main() {
  const std::string chromium = recalc::FindBrowser();
  if (chromium.empty()) {
    std::fprintf(stderr, "no browser found\n");
    return 1;
  }
  Site site;
  const int kRounds = 7;
  std::vector<double> dump, cold, warm, write;
  int a = 10;
  base::Context budget = base::Background();

  for (int i = 0; i < kRounds; ++i) {
    // The printing browser: a fresh profile, the page, its DOM on stdout.
    base::ScopedTempDir profile("fw-dump-profile-");
    std::vector<std::string> argv = {chromium, "--headless=new"};
    if (base::RunsAsRoot()) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), {"--disable-gpu", "--user-data-dir=" + profile.path(), "--dump-dom", site.url});
    auto t0 = Clock::now();
    auto run = base::Run(argv, "", std::chrono::seconds(60));
    dump.push_back(Ms(Clock::now() - t0));
    if (!run || run->out.find("<output id=\"sum\">3</output>") == std::string::npos) {
      if (run && run->out.find("<output id=\"sum\">") == std::string::npos)
        std::fprintf(stderr, "dump-dom printed no page: %s\n", run->err.c_str());
    }

    // Cold: a runner of its own.
    site.Write(a++);
    auto runner = recalc::Runner::New();
    t0 = Clock::now();
    auto st = runner->Recalculate(base::WithTimeout(budget, std::chrono::seconds(30)), site.url, "");
    cold.push_back(Ms(Clock::now() - t0));
    runner->Close();
    if (!st) std::fprintf(stderr, "cold run failed: %s\n", st.error().message().c_str());
  }

  auto runner = recalc::Runner::New();
  site.srv->SetRecalcRunner(std::make_shared<SiteRunner>(runner));
  site.Write(a++);
  (void)runner->Recalculate(base::WithTimeout(budget, std::chrono::seconds(30)), site.url, "");  // starts it
  for (int i = 0; i < kRounds * 2; ++i) {
    site.Write(a++);
    auto t0 = Clock::now();
    auto st = runner->Recalculate(base::WithTimeout(budget, std::chrono::seconds(30)), site.url, "");
    warm.push_back(Ms(Clock::now() - t0));
    if (!st) std::fprintf(stderr, "warm run failed: %s\n", st.error().message().c_str());
    t0 = Clock::now();
    int status = site.Write(a++, "?recalculate=wait&meta");
    write.push_back(Ms(Clock::now() - t0));
    if (status != 200) std::fprintf(stderr, "write answered %d\n", status);
  }
  runner->Close();

  std::printf("hidden recalculation of calc.html (%s)\n", chromium.c_str());
  Report("chromium --headless=new --dump-dom", dump);
  Report("cold (start, run, save, end)", cold);
  Report("warm (run, save)", warm);
  Report("write ?recalculate=wait (warm)", write);
  const double d = Percentile(dump, 0.5);
  std::printf("  cold / dump-dom = %.2fx (goal <= 1.5x: %s)\n", Percentile(cold, 0.5) / d,
              Percentile(cold, 0.5) / d <= 1.5 ? "met" : "missed");
  std::printf("  warm / dump-dom = %.2fx (goal <= 0.5x: %s)\n", Percentile(warm, 0.5) / d,
              Percentile(warm, 0.5) / d <= 0.5 ? "met" : "missed");
  return 0;
}
