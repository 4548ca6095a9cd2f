// Round trips of the page bridge and writes to a picked file against the
// app's own site, from one page of an installed app's window.
//
// One core runs under the desktop app's channel (fernwick --shell-stdin)
// on an X server of the bench's own, with an installed app "Notes" of the
// person's own whose document lies in a trusted folder (served, as by
// default) beside a file of 1 KiB. Its window is opened with "app.open".
// The document's own script picks the file it writes (saveFile; without a
// portal the chooser is a zenity stand-in naming it), then takes turns,
// round after round, the order turned every other round: CALLS calls of
// app.use (a small power the core answers itself) and CALLS of
// app.getBounds (allowed by the core, carried out by the window) through
// window.webkit.messageHandlers.wisp, CALLS fetches of the 1 KiB file of
// the app's own site (no-store, its body read), WRITES writeText calls of
// BYTES to the picked file and WRITES posts of the same bytes to the site's
// upload route; each round's figures go into its title, which the engine's
// debugging port lists. Each round prints them, their ratios and the load;
// the end prints medians, spreads and p99s (goals: calls at least 0.7x the
// fetches, a write at most 2x the post).
//
//   bench_appcalls [ROUNDS [CALLS [WRITES [BYTES]]]]   default 9 rounds of 300, 2 writes of 16 MiB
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
// The most a write may carry (the core's limit: 20 MiB is "too_large").
constexpr long kWriteBytes = 16 << 20;
constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The page: once per run it picks the file it writes (the chooser a
// zenity stand-in that names it) and tries one write of 20 MiB; then,
// round after round, the order turned every round: CALLS calls of app.use,
// CALLS of app.getBounds (a window method: the core allows it, the window
// answers), CALLS fetches of 1 KiB, WRITES writeText calls of BYTES to the
// picked file and WRITES posts of the same bytes to the site's upload
// route (with the page's save token). Its title: "rounds" and seven numbers a round (app.use/s,
// getBounds/s, fetches/s, getBounds p99 ms, fetch p99 ms, write ms, post
// ms), then "done", or "failed" and why.
std::string Document(int rounds, int calls, int writes, long bytes) {
  return fmt::format(
      R"(<!doctype html><html><head><meta charset="utf-8"><title>Notes</title>)"
      R"(<script type="text/x-wisp-app">{{"window":{{"width":800,"height":600}},"can":["files","app"]}}</script></head>)"
      "<body><h1>Notes</h1><script>(async () => {{"
      "const R = {0}, K = {1}, W = {2}, B = {3}; let n = 0;"
      "const post = m => window.webkit.messageHandlers.wisp.postMessage(m);"
      "const call = (power, method, args) => post({{id: 'c' + (n++ % 1000), power, method, args}});"
      // The bridge answers once the page was reported.
      "for (;;) {{ const r = await post({{id: 'w', power: 'app', method: 'use', args: {{}}}}); if (r.ok) break;"
      " await new Promise(go => setTimeout(go, 20)) }}"
      "const p99 = t => {{ t.sort((a, b) => a - b); return t[Math.min(t.length - 1, Math.floor(t.length * 0.99))] }};"
      // K steps one after the other: their rate and the p99 of one.
      "async function rate(step) {{ const each = [], t = performance.now();"
      " for (let i = 0; i < K; i++) {{ const s = performance.now(); await step(); each.push(performance.now() - s) }}"
      " return [K * 1000 / (performance.now() - t), p99(each)] }}"
      "const ok = r => {{ if (!r.ok) throw new Error(JSON.stringify(r)) }};"
      "const use = async () => ok(await call('app', 'use', {{}}));"
      "const bounds = async () => ok(await call('app', 'getBounds', {{}}));"
      "const get = async () => {{ const r = await fetch('/k1.txt', {{cache: 'no-store'}});"
      " if ((await r.text()).length !== 1024) throw new Error('short') }};"
      "const picked = await call('files', 'saveFile', {{suggestedName: 'out.txt'}}); ok(picked);"
      "const handle = picked.value.id, text = 'x'.repeat(B);"
      "const big = await call('files', 'writeText', {{handle, text: 'x'.repeat(20 * 1048576)}});"
      "const bigNote = big.ok ? 'written' : big.code;"
      // The time of W steps, in ms each (median of the round's).
      "async function each(step) {{ const t = []; for (let i = 0; i < W; i++) {{ const s = performance.now(); await step();"
      " t.push(performance.now() - s) }} t.sort((a, b) => a - b); return t[Math.floor(t.length / 2)] }}"
      "const write = async () => ok(await call('files', 'writeText', {{handle, text}}));"
      "const upload = async () => {{ const f = new FormData(); f.append('file', new Blob([text]), 'up.txt');"
      " const r = await fetch('/_/upload', {{method: 'POST', headers: {{'Document-URL': location.href,"
      " 'Save-Token': document.documentElement.getAttribute('savetoken') || ''}}, body: f}});"
      " if (!r.ok) throw new Error('upload ' + r.status + ' ' + await r.text()) }};"
      "const seen = [];"
      "try {{ for (let r = 0; r < R; r++) {{ let u, g, f, w, p;"
      " if (r % 2 === 0) {{ u = await rate(use); g = await rate(bounds); f = await rate(get); w = await each(write);"
      "  p = await each(upload) }}"
      " else {{ p = await each(upload); w = await each(write); f = await rate(get); g = await rate(bounds);"
      "  u = await rate(use) }}"
      " seen.push([u[0], g[0], f[0], g[1], f[1], w, p].map(v => v.toFixed(2)).join(' '));"
      " document.title = 'rounds ' + seen.join(' ') }}"
      " document.title = 'done ' + bigNote + ' ' + seen.join(' ') }} catch (e) {{ document.title = 'failed ' + e }}"
      "}})()</script></body></html>\n",
      rounds, calls, writes, bytes);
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

// The numbers after the first word of a title (and the word after "done").
std::vector<double> Numbers(const std::string& title) {
  std::istringstream in(title);
  std::string word;
  in >> word;
  if (word == "done") in >> word;
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

int Run(const std::string& display, const std::string& root, int rounds, int calls, int writes, long bytes) {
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
  std::ofstream(doc) << Document(rounds, calls, writes, bytes);
  // The chooser of the page's pick: a stand-in that names the file written.
  fs::create_directories(root + "/bin");
  fs::create_directories(home + "/written");
  std::ofstream(root + "/bin/zenity") << "#!/bin/sh\necho '" << home << "/written/out.txt'\n";
  fs::permissions(root + "/bin/zenity", fs::perms::owner_all);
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
                                             {"PATH", root + "/bin:/usr/bin:/bin"},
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
  // Per round: app.use/s, getBounds/s, fetches/s, getBounds p99 ms, fetch
  // p99 ms, write ms, post ms.
  constexpr size_t kPer = 7;
  std::vector<std::vector<double>> rows;
  std::string title;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(30);
  while (std::chrono::steady_clock::now() < until) {
    title = Title(client, debug);
    const std::vector<double> n = Numbers(title);
    while (rows.size() < n.size() / kPer) {
      const size_t i = rows.size();
      rows.emplace_back(n.begin() + i * kPer, n.begin() + (i + 1) * kPer);
      const std::vector<double>& v = rows.back();
      fmt::print("round {:2} ({} first, load {}): app.use {:.0f}/s, getBounds {:.0f}/s (p99 {:.2f} ms), fetch {:.0f}/s "
                 "(p99 {:.2f} ms), getBounds/fetch {:.2f}x; writeText {:.0f} ms, upload {:.0f} ms, write/upload {:.2f}x\n",
                 i + 1, i % 2 == 0 ? "calls" : "writes", bench::LoadAverages(), v[0], v[1], v[3], v[2], v[4], v[1] / v[2],
                 v[5], v[6], v[5] / v[6]);
    }
    if (title.starts_with("done") || title.starts_with("failed")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  core->CloseStdin();
  (void)core->WaitFor(std::chrono::seconds(30));
  if (!title.starts_with("done") || static_cast<int>(rows.size()) != rounds) {
    fmt::print(stderr, "bench_appcalls: the page ended with \"{}\"\n", title.substr(0, 400));
    return 1;
  }
  auto column = [&](auto f) {
    std::vector<double> out;
    for (const std::vector<double>& v : rows) out.push_back(f(v));
    return bench::Of(out);
  };
  const bench::Stats use = column([](auto& v) { return v[0]; }), bounds = column([](auto& v) { return v[1]; }),
                     fetches = column([](auto& v) { return v[2]; }), bp99 = column([](auto& v) { return v[3]; }),
                     fp99 = column([](auto& v) { return v[4]; }), use_ratio = column([](auto& v) { return v[0] / v[2]; }),
                     bounds_ratio = column([](auto& v) { return v[1] / v[2]; }), write = column([](auto& v) { return v[5]; }),
                     upload = column([](auto& v) { return v[6]; }), write_ratio = column([](auto& v) { return v[5] / v[6]; });
  std::istringstream words(title);
  std::string done, big;
  words >> done >> big;
  fmt::print("\n{} rounds of {} calls and {} writes of {} bytes each (load before {}, after {}):\n", rounds, calls, writes,
             bytes, load, bench::LoadAverages());
  fmt::print("  app.use through the page bridge: median {:.0f}/s, spread {:.0f} to {:.0f}\n", use.median, use.low, use.high);
  fmt::print("  app.getBounds (carried out by the window): median {:.0f}/s, spread {:.0f} to {:.0f}; p99 of one: median "
             "{:.2f} ms\n", bounds.median, bounds.low, bounds.high, bp99.median);
  fmt::print("  fetch of 1 KiB of the app's site: median {:.0f}/s, spread {:.0f} to {:.0f}; p99 of one: median {:.2f} ms\n",
             fetches.median, fetches.low, fetches.high, fp99.median);
  fmt::print("  ratio app.use / fetches per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at least 0.7x: {}\n",
             use_ratio.median, use_ratio.low, use_ratio.high, use_ratio.median >= 0.7 ? "met" : "missed");
  fmt::print("  ratio getBounds / fetches per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at least 0.7x: {}\n",
             bounds_ratio.median, bounds_ratio.low, bounds_ratio.high, bounds_ratio.median >= 0.7 ? "met" : "missed");
  fmt::print("  writeText to the picked file: median {:.0f} ms, spread {:.0f} to {:.0f}\n", write.median, write.low,
             write.high);
  fmt::print("  the same bytes posted to the site's upload route: median {:.0f} ms, spread {:.0f} to {:.0f}\n",
             upload.median, upload.low, upload.high);
  fmt::print("  ratio writeText / upload per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at most 2x: {}\n",
             write_ratio.median, write_ratio.low, write_ratio.high, write_ratio.median <= 2 ? "met" : "missed");
  fmt::print("  one writeText of 20 MiB: {}\n", big);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  const int writes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const long bytes = argc > 4 ? std::max(1L, std::atol(argv[4])) : kWriteBytes;
  base::XvfbDisplay display("1024x768x24");
  if (display.name().empty()) {
    fmt::print(stderr, "bench_appcalls: no X server: {}\n", display.why());
    return 1;
  }
  char tmpl[] = "/tmp/fernwick-bench-appcalls-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const int code = Run(display.name(), root, rounds, calls, writes, bytes);
  fs::remove_all(root);
  return code;
}
