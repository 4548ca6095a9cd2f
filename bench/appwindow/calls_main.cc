// Round trips of the page bridge against fetches of the app's own site,
// from one page of an installed app's window.
//
// One core runs under the desktop app's channel (fernwick --shell-stdin)
// on an X server of the bench's own, with an installed app "Notes" of the
// person's own whose document lies in a trusted folder (served, as by
// default) beside a file of 1 KiB. Its window is opened with "app.open".
// The document's own script takes turns, round after round, each going
// first in every other round: CALLS calls of app.use (a small power the
// core answers itself) through window.webkit.messageHandlers.wisp, one
// after the other, and CALLS fetches of the 1 KiB file of the app's own
// site (no-store, its body read), and writes each round's two rates into
// its title, which the engine's debugging port lists. Each round prints
// both rates, their ratio and the load; the end prints the medians and the
// ratio's median and spread (goal: calls at least 0.7x the fetches).
//
//   bench_appcalls [ROUNDS [CALLS]]   default 9 rounds of 300
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace fs = std::filesystem;
using namespace fernwick;

namespace {

constexpr char kID[] = "0123456789abcdef";
constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string Document(int rounds, int calls) {
  return fmt::format(
      R"(<!doctype html><html><head><meta charset="utf-8"><title>Notes</title>)"
      R"(<script type="text/x-wisp-app">{{"window":{{"width":800,"height":600}}}}</script></head>)"
      "<body><h1>Notes</h1><script>(async () => {{"
      "const R = {0}, K = {1}; let n = 0;"
      "const post = m => window.webkit.messageHandlers.wisp.postMessage(m);"
      // The bridge answers once the page was reported.
      "for (;;) {{ const r = await post({{id: 'w', power: 'app', method: 'use', args: {{}}}}); if (r.ok) break;"
      " await new Promise(go => setTimeout(go, 20)) }}"
      "async function calls() {{ const t = performance.now();"
      " for (let i = 0; i < K; i++) {{ const r = await post({{id: 'c' + (n++ % 1000), power: 'app', method: 'use', args: {{}}}});"
      "  if (!r.ok) throw new Error(JSON.stringify(r)) }}"
      " return K * 1000 / (performance.now() - t) }}"
      "async function fetches() {{ const t = performance.now();"
      " for (let i = 0; i < K; i++) {{ const r = await fetch('/k1.txt', {{cache: 'no-store'}});"
      "  if ((await r.text()).length !== 1024) throw new Error('short') }}"
      " return K * 1000 / (performance.now() - t) }}"
      "const seen = [];"
      "try {{ for (let r = 0; r < R; r++) {{ let c, f;"
      " if (r % 2 === 0) {{ c = await calls(); f = await fetches() }} else {{ f = await fetches(); c = await calls() }}"
      " seen.push(c.toFixed(1) + ' ' + f.toFixed(1)); document.title = 'rounds ' + seen.join(' ') }}"
      " document.title = 'done ' + seen.join(' ') }} catch (e) {{ document.title = 'failed ' + e }}"
      "}})()</script></body></html>\n",
      rounds, calls);
}

std::string Title(const http::PlainClient& client, int port) {
  http::PlainRequest req;
  req.port = port;
  req.target = "/json/list";
  req.connect_timeout = std::chrono::milliseconds(1000);
  req.timeout = std::chrono::milliseconds(5000);
  auto answer = client.Fetch(req, 1 << 20);
  if (!answer || answer->status != 200) return "";
  auto list = json::Read(answer->body);
  if (!list || !list->IsArray()) return "";
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i]["type"].StringOr("") == "page") return std::string((*list)[i]["title"].StringOr(""));
  return "";
}

// The numbers after the first word of a title.
std::vector<double> Numbers(const std::string& title) {
  std::istringstream in(title);
  std::string word;
  in >> word;
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

int Run(const std::string& display, const std::string& root, int rounds, int calls) {
  const std::string home = root + "/home";
  for (const char* d : {"/home/notes", "/home/.local/share/applications", "/home/.config", "/home/.cache",
                        "/home/.local/state", "/cfg/fernwick/apps", "/run"})
    fs::create_directories(root + d);
  fs::permissions(root + "/run", fs::perms::owner_all);
  const int port = bench::FreePort(), debug = bench::FreePort();
  std::ofstream(root + "/cfg/fernwick/config.json")
      << fmt::format(R"({{"startOnLogin":false,"port":{},"updates":"off","trustedFolders":["{}/notes"]}})", port, home);
  const std::string doc = home + "/notes/notes.html",
                    entry = home + "/.local/share/applications/fernwick-pageapp-" + kID + ".desktop";
  std::ofstream(doc) << Document(rounds, calls);
  std::ofstream(home + "/notes/k1.txt") << std::string(1024, 'k');
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nX-Fernwick-InstallID=" << kID << "\n";
  std::ofstream(root + "/cfg/fernwick/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Notes","documentPath":"{}","launcherPath":"{}",)"
      R"("installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
      kID, doc, entry);
  const std::string wrapper = root + "/window-wrapper";
  std::ofstream(wrapper) << fmt::format("#!/bin/sh\nQTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{} exec '{}' \"$@\"\n", debug,
                                        PAGEAPP_BIN);
  fs::permissions(wrapper, fs::perms::owner_all);

  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--shell-stdin"};
  o.env = std::map<std::string, std::string>{{"HOME", home},
                                             {"FERNWICK_CONFIG_BASE", root + "/cfg"},
                                             {"XDG_DATA_HOME", home + "/.local/share"},
                                             {"XDG_CONFIG_HOME", home + "/.config"},
                                             {"XDG_CACHE_HOME", home + "/.cache"},
                                             {"XDG_STATE_HOME", home + "/.local/state"},
                                             {"XDG_RUNTIME_DIR", root + "/run"},
                                             {"DISPLAY", display},
                                             {"PATH", "/usr/bin:/bin"},
                                             {"NO_AT_BRIDGE", "1"},
                                             {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                             {"FERNWICK_APP_WINDOW", wrapper}};
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kNull;
  auto core = base::Process::Start(o);
  if (!core) {
    fmt::print(stderr, "bench_appcalls: the core did not start: {}\n", core.error().message());
    return 1;
  }
  (void)core->WriteStdin(std::string(R"({"v":1,"secret":")") + kSecret + "\"}\n");
  std::string ready;
  for (char c; ::read(core->stdout_fd(), &c, 1) == 1 && c != '\n';) ready += c;
  if (!ready.starts_with("READY ")) {
    fmt::print(stderr, "bench_appcalls: the core said {}\n", ready);
    return 1;
  }
  const auto facts = json::Read(ready.substr(6));
  const std::string shell(facts ? (*facts)["shell"].StringOr("") : "");
  const int shell_port = std::atoi(shell.c_str() + shell.rfind(':') + 1);
  http::PlainClient client;
  for (int i = 0; i < 600 && !bench::AnswersHTTP(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The core takes the app in (its app.json written) before it opens it.
  const std::string app_json = home + "/.local/share/fernwick-apps/" + kID + "/app.json";
  for (int i = 0; i < 1200 && !fs::exists(app_json); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  http::PlainRequest open;
  open.method = "POST";
  open.port = shell_port;
  open.target = "/shell/v1/actions";
  open.header.Set("Authorization", std::string("Bearer ") + kSecret);
  const std::string body = fmt::format(R"({{"id":"open","type":"app.open","args":{{"id":"{}"}}}})", kID);
  open.body = body;
  open.timeout = std::chrono::milliseconds(30000);
  auto opened = client.Fetch(open, 1 << 20);
  if (!opened || opened->status != 200) {
    fmt::print(stderr, "bench_appcalls: app.open was not done\n");
    return 1;
  }
  const std::string load = bench::LoadAverages();
  std::vector<double> call_rates, fetch_rates, ratios;
  std::string title;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  while (std::chrono::steady_clock::now() < until) {
    title = Title(client, debug);
    const std::vector<double> n = Numbers(title);
    while (call_rates.size() < n.size() / 2) {
      const size_t i = call_rates.size();
      call_rates.push_back(n[2 * i]);
      fetch_rates.push_back(n[2 * i + 1]);
      ratios.push_back(n[2 * i] / n[2 * i + 1]);
      fmt::print("round {:2} ({} first, load {}): calls {:.0f}/s, fetches {:.0f}/s, ratio {:.2f}x\n", i + 1,
                 i % 2 == 0 ? "calls" : "fetches", bench::LoadAverages(), n[2 * i], n[2 * i + 1], ratios.back());
    }
    if (title.starts_with("done") || title.starts_with("failed")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  core->CloseStdin();
  (void)core->WaitFor(std::chrono::seconds(30));
  if (!title.starts_with("done") || static_cast<int>(ratios.size()) != rounds) {
    fmt::print(stderr, "bench_appcalls: the page ended with \"{}\"\n", title);
    return 1;
  }
  const bench::Stats c = bench::Of(call_rates), f = bench::Of(fetch_rates), r = bench::Of(ratios);
  fmt::print("\n{} rounds of {} each (load before {}, after {}):\n", rounds, calls, load, bench::LoadAverages());
  fmt::print("  app.use through the page bridge: median {:.0f}/s, spread {:.0f} to {:.0f}\n", c.median, c.low, c.high);
  fmt::print("  fetch of 1 KiB of the app's site: median {:.0f}/s, spread {:.0f} to {:.0f}\n", f.median, f.low, f.high);
  fmt::print("  ratio calls / fetches per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at least 0.7x: {}\n",
             r.median, r.low, r.high, r.median >= 0.7 ? "met" : "missed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  base::XvfbDisplay display("1024x768x24");
  if (display.name().empty()) {
    fmt::print(stderr, "bench_appcalls: no X server: {}\n", display.why());
    return 1;
  }
  char tmpl[] = "/tmp/fernwick-bench-appcalls-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const int code = Run(display.name(), root, rounds, calls);
  fs::remove_all(root);
  return code;
}
