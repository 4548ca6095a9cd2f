// An installed app's window from "app.open" to its page's first commit,
// against a plain web view program loading the same address.
//
// One core runs for the whole run under the desktop app's own supervisor
// (fernwick --shell-stdin), on an X server of the bench's own (Xvfb
// 1024 × 768), with an installed app "Notes" of the person's own over a
// small document. Its window is opened as the desktop app opens it: the
// action "app.open" through the app's loopback client; the core starts the
// launcher (fernwick-pageapp), which loads the app host library, says hello
// and shows the window. The peer, bench_appwindow_peer, is one Qt Quick
// window with one WebEngineView on a persistent profile, started by the
// bench with the environment the core gives a window, at the address the
// app's window loaded. Both are started through the same kind of wrapper
// (sh setting QTWEBENGINE_REMOTE_DEBUGGING), both send the app window's
// agent, so the core answers both with the same document, and both are
// read the same way: the document's first script writes the engine's clock
// marks into its title, which the engine's debugging port lists. The time
// of one open is from the action sent (the peer: its start) to the
// document's creation on commit. Each is closed with Ctrl+W and its
// processes are gone before the next start.
//
// The first open of each (its profile made) is shown apart; then the two
// take turns, round after round, each going first in every other round.
// Each round prints both times, their ratio and the load; the end prints
// the medians, the ratio's median and spread (goal: at most 1.5x) and
// where the time goes, step by step.
//
//   bench_appwindow [ROUNDS]   default 15
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/hostclient/host_process.h"
#include "app/hostclient/loopback_client.h"
#include "app/hostwire/host_action.h"
#include "bench/appwindow/close_window.h"
#include "bench/appwindow/page_marks.h"
#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "lib/base/clock.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

namespace fs = std::filesystem;
using namespace fernwick;
using app::hostclient::HostAction;
using app::hostclient::HostOutcome;

namespace {

constexpr char kID[] = "0123456789abcdef";

// The variables the core hands a window it starts, from its own environment.
constexpr const char* kWindowVariables[] = {"PATH", "HOME", "LANG", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                            "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                            "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "XDG_STATE_HOME"};

double EpochMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Document() {
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Notes</title>"
      R"(<script type="text/x-wisp-app">{"window":{"width":800,"height":600}}</script>)";
  page += bench::kMarksScript;
  page += "</head><body style=\"font:18px sans-serif;margin:2em\"><h1>Notes</h1>\n";
  for (int i = 1; i <= 20; ++i) page += fmt::format("<p>Note {}: a line kept in this file, read and written as text.</p>\n", i);
  return page + "</body></html>\n";
}

// A shell wrapper that records its process id in pid_file and runs program
// with the engine's debugging port on port.
void WriteWrapper(const std::string& path, const std::string& program, int port, const std::string& pid_file) {
  std::ofstream(path) << fmt::format("#!/bin/sh\necho $$ > '{}'\nQTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{} exec '{}' \"$@\"\n",
                                     pid_file, port, program);
  fs::permissions(path, fs::perms::owner_all);
}

struct Open {
  double start = 0;      // the action sent, or the peer started (ms since the epoch)
  double answered = -1;  // the app's window: the core's answer to the action
  double engine = 0;     // the engine's debugging port first answered
  bench::PageMarks marks;
  double told = -1;  // the peer: its own line on its first commit
  double Total() const { return marks.commit - start; }
};

// A step of an open, between two of its marks.
struct Step {
  const char* name;
  double (*of)(const Open&);
};
constexpr Step kSteps[] = {
    {"start to navigation start", [](const Open& o) { return o.marks.navigation - o.start; }},
    {"  of it, start to the debugging port's answer", [](const Open& o) { return o.engine - o.start; }},
    {"navigation start to fetch start", [](const Open& o) { return o.marks.fetch - o.marks.navigation; }},
    {"fetch start to connect end", [](const Open& o) { return o.marks.connected - o.marks.fetch; }},
    {"connect end to request start", [](const Open& o) { return o.marks.request - o.marks.connected; }},
    {"request start to response start", [](const Open& o) { return o.marks.response - o.marks.request; }},
    {"response start to commit", [](const Open& o) { return o.marks.commit - o.marks.response; }},
};

class Bench {
 public:
  Bench(const std::string& display, std::string root) : root_(std::move(root)), loop_(base::SystemClock()) {
    home_ = root_ + "/home";
    for (const char* d : {"/home/notes", "/home/.local/share/applications", "/home/.config", "/home/.cache",
                          "/home/.local/state", "/cfg/fernwick/apps", "/run", "/peer"})
      fs::create_directories(root_ + d);
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    port_ = bench::FreePort();
    std::ofstream(root_ + "/cfg/fernwick/config.json")
        << fmt::format(R"({{"startOnLogin":false,"port":{},"updates":"off"}})", port_);
    const std::string doc = home_ + "/notes/notes.html", entry =
        home_ + "/.local/share/applications/fernwick-pageapp-" + kID + ".desktop";
    std::ofstream(doc) << Document();
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nX-Fernwick-InstallID=" << kID << "\n";
    std::ofstream(root_ + "/cfg/fernwick/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Notes","documentPath":"{}","launcherPath":"{}",)"
        R"("installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
        kID, doc, entry);
    ours_.debug = bench::FreePort();
    ours_.pid_file = root_ + "/window.pid";
    ours_.wrapper = root_ + "/window-wrapper";
    WriteWrapper(ours_.wrapper, PAGEAPP_BIN, ours_.debug, ours_.pid_file);
    peer_.debug = bench::FreePort();
    peer_.pid_file = root_ + "/peer.pid";
    peer_.wrapper = root_ + "/peer-wrapper";
    WriteWrapper(peer_.wrapper, PEER_BIN, peer_.debug, peer_.pid_file);
    env_ = {{"HOME", home_},
            {"FERNWICK_CONFIG_BASE", root_ + "/cfg"},
            {"XDG_DATA_HOME", home_ + "/.local/share"},
            {"XDG_CONFIG_HOME", home_ + "/.config"},
            {"XDG_CACHE_HOME", home_ + "/.cache"},
            {"XDG_STATE_HOME", home_ + "/.local/state"},
            {"XDG_RUNTIME_DIR", root_ + "/run"},
            {"DISPLAY", display},
            {"PATH", "/usr/bin:/bin"},
            {"NO_AT_BRIDGE", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"FERNWICK_APP_WINDOW", ours_.wrapper}};
    display_ = display;
  }

  ~Bench() {
    if (host_) {
      bool stopped = false;
      host_->stop(10, [&](bool) { stopped = true; });
      loop_.RunUntil([&] { return stopped; }, std::chrono::seconds(30));
    }
  }

  // Starts the core; false with the reason on standard error.
  bool Start() {
    host_ = std::make_unique<app::hostclient::HostProcess>(loop_, app::hostclient::HostLaunch(FERNWICK_BIN, env_));
    host_->onReady = [this](const app::hostclient::HostReady&, std::shared_ptr<app::hostclient::LoopbackHostClient> c) {
      client_ = std::move(c);
      client_->log = [](std::string_view) {};
    };
    std::optional<app::hostclient::HostState> first;
    host_->start([&](const app::hostclient::HostState& s) { first = s; });
    loop_.RunUntil([&] { return first.has_value(); }, std::chrono::seconds(60));
    if (!first || first->kind != app::hostclient::HostState::Case::running || !client_) {
      fmt::print(stderr, "bench_appwindow: the core did not start: {}\n{}\n", first ? first->Describe() : "no outcome",
                 host_->stderrTail());
      return false;
    }
    // The sites answer once the core's start is over.
    for (int i = 0; i < 600 && !bench::AnswersHTTP(port_); ++i) Pump(std::chrono::milliseconds(50));
    return true;
  }

  // The app's window opened by "app.open", read to its commit and closed.
  std::optional<Open> OpenWindow() {
    fs::remove(ours_.pid_file);
    struct Answer {
      double at = -1;
      bool refused = false;
    };
    auto answer = std::make_shared<Answer>();
    Open o;
    o.start = EpochMs();
    client_->perform(HostAction{HostAction::openApp{kID}}, [answer](HostOutcome out) {
      answer->at = EpochMs();
      answer->refused = std::holds_alternative<HostOutcome::refused>(out.value);
    });
    // A window that ended before showing a page (an alert of the launcher,
    // a library not signed in this build) gives up at once.
    auto ended = [&] {
      const pid_t pid = WindowPid();
      return pid > 0 && !fs::exists("/proc/" + std::to_string(pid));
    };
    const bool read = Watch(ours_.debug, &o, [&] { return answer->refused || ended(); });
    o.answered = answer->at;
    const pid_t pid = WindowPid();
    if (answer->refused) fmt::print(stderr, "bench_appwindow: the core refused app.open\n");
    if (pid > 0 && !Close(pid, nullptr)) return std::nullopt;
    if (!read) {
      fmt::print(stderr, "bench_appwindow: the app's window showed no page\n{}\n", host_->stderrTail());
      return std::nullopt;
    }
    return o;
  }

  // The peer started at address, read to its commit and closed.
  std::optional<Open> OpenPeer(const std::string& address) {
    base::ProcessOptions p;
    p.argv = {peer_.wrapper, address, root_ + "/peer"};
    p.env_entries = WindowEnvironment();
    p.in = base::Stdio::kNull;
    p.out = base::Stdio::kPipe;
    p.err = base::Stdio::kNull;
    Open o;
    o.start = EpochMs();
    auto proc = base::Process::Start(p);
    if (!proc) {
      fmt::print(stderr, "bench_appwindow: the peer did not start: {}\n", proc.error().message());
      return std::nullopt;
    }
    const bool read = Watch(peer_.debug, &o, [&] {
      (void)proc->WaitFor(std::chrono::milliseconds(0));
      return proc->Exited();
    });
    if (!Close(proc->pid(), &*proc)) return std::nullopt;
    if (!read) {
      fmt::print(stderr, "bench_appwindow: the peer showed no page\n");
      return std::nullopt;
    }
    const std::string out = ReadAll(proc->stdout_fd());
    if (auto at = out.find("committed "); at != std::string::npos) o.told = std::strtod(out.c_str() + at + 10, nullptr);
    return o;
  }

  // Windows closed by a signal after Ctrl+W did not close them.
  int forced() const { return forced_; }

 private:
  struct Program {
    int debug = 0;
    std::string pid_file, wrapper;
  };

  void Pump(std::chrono::milliseconds d) {
    loop_.RunUntil([] { return false; }, d);
  }

  bool Close(pid_t pid, base::Process* own) {
    return bench::CloseWindow(display_, pid, own, [this](std::chrono::milliseconds d) { Pump(d); }, &forced_);
  }

  // The process id the app's window wrapper recorded, or 0.
  pid_t WindowPid() const { return static_cast<pid_t>(std::atoi(bench::Slurp(ours_.pid_file).c_str())); }

  // The environment the core gives a window it starts, as the core has it.
  std::vector<std::string> WindowEnvironment() const {
    std::vector<std::string> out;
    for (const char* name : kWindowVariables) {
      if (auto it = env_.find(name); it != env_.end()) {
        out.push_back(std::string(name) + "=" + it->second);
      } else if (const char* v = std::getenv(name); v != nullptr) {
        out.push_back(std::string(name) + "=" + v);
      }
    }
    return out;
  }

  // Looks at the debugging port's list every 5 ms until a page has written
  // its marks (at most 3 minutes, a loaded machine's first start) or
  // given_up holds; fills o's engine and marks.
  template <typename GivenUp>
  bool Watch(int port, Open* o, GivenUp given_up) {
    http::PlainClient client;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < until && !given_up()) {
      bench::ListLook look = bench::LookAtList(client, port);
      if (look.answered && o->engine == 0) o->engine = EpochMs();
      if (look.marks) {
        o->marks = *look.marks;
        return true;
      }
      Pump(std::chrono::milliseconds(5));
    }
    return false;
  }

  // What is left to read on fd, until its end or a second without bytes.
  static std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 1000) > 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  std::string root_, home_, display_;
  int port_ = 0;
  Program ours_, peer_;
  std::map<std::string, std::string> env_;
  app::loop::Loop loop_;
  std::unique_ptr<app::hostclient::HostProcess> host_;
  std::shared_ptr<app::hostclient::LoopbackHostClient> client_;
  int forced_ = 0;
};

std::string Ms(double v) { return fmt::format("{:.0f} ms", v); }

void PrintSteps(const std::vector<Open>& ours, const std::vector<Open>& peer) {
  fmt::print("where the time goes, medians:                     window       peer  difference\n");
  auto median = [](const std::vector<Open>& v, double (*of)(const Open&)) {
    std::vector<double> x;
    for (const Open& o : v) x.push_back(of(o));
    return bench::Of(std::move(x)).median;
  };
  const char* largest = nullptr;
  double most = 0;
  for (const Step& s : kSteps) {
    const double a = median(ours, s.of), b = median(peer, s.of);
    fmt::print("  {:<46} {:>7.0f} ms {:>7.0f} ms {:>+8.0f} ms\n", s.name, a, b, a - b);
    if (s.name[0] != ' ' && (largest == nullptr || a - b > most)) {
      largest = s.name;
      most = a - b;
    }
  }
  fmt::print("  (the window's debugging port answers once the core's launch answer came: its engine starts then)\n");
  fmt::print("  of the window's first step, app.open answered after {:.0f} ms\n",
             median(ours, [](const Open& o) { return o.answered - o.start; }));
  const bool told = std::all_of(peer.begin(), peer.end(), [](const Open& o) { return o.told > 0; });
  if (told) {
    fmt::print("  the peer's own line on its first commit came {:+.0f} ms after the page's commit mark\n",
               median(peer, [](const Open& o) { return o.told - o.marks.commit; }));
  } else {
    fmt::print("  (the peer did not print its commit line in every round)\n");
  }
  if (most > 0) fmt::print("  the window's largest extra: {} ({:+.0f} ms a round)\n", largest, most);
}

// The first opens, then rounds of both in turns, and the figures; false
// when an open failed.
bool Run(Bench& b, int rounds) {
  const std::string load = bench::LoadAverages();
  const std::optional<Open> first = b.OpenWindow();
  const std::optional<Open> peer_first = first ? b.OpenPeer(first->marks.url) : std::nullopt;
  if (!first || !peer_first) return false;
  const std::string& address = first->marks.url;
  fmt::print("address {}\nfirst open, its profile made (load {}): window {}, peer {}, ratio {:.2f}x\n", address, load,
             Ms(first->Total()), Ms(peer_first->Total()), first->Total() / peer_first->Total());
  std::vector<Open> ours, peer;
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    const bool window_first = i % 2 == 0;
    std::optional<Open> a, p;
    if (window_first) {
      a = b.OpenWindow();
      p = a ? b.OpenPeer(address) : std::nullopt;
    } else {
      p = b.OpenPeer(address);
      a = p ? b.OpenWindow() : std::nullopt;
    }
    if (!a || !p) return false;
    if (a->marks.url != address || p->marks.url != address) {
      fmt::print(stderr, "bench_appwindow: round {} loaded {} and {}\n", i + 1, a->marks.url, p->marks.url);
      return false;
    }
    ours.push_back(*a);
    peer.push_back(*p);
    ratios.push_back(a->Total() / p->Total());
    fmt::print("round {:2} ({} first, load {}): window {}, peer {}, ratio {:.2f}x\n", i + 1,
               window_first ? "window" : "peer", bench::LoadAverages(), Ms(a->Total()), Ms(p->Total()), ratios.back());
  }
  auto totals = [](const std::vector<Open>& v) {
    std::vector<double> x;
    for (const Open& o : v) x.push_back(o.Total());
    return bench::Of(std::move(x));
  };
  const bench::Stats w = totals(ours), q = totals(peer), r = bench::Of(ratios);
  fmt::print("\napp.open to the page's first commit, {} rounds (load before {}, after {}):\n", rounds, load,
             bench::LoadAverages());
  fmt::print("  app window (core, launcher, app host library): median {}, spread {} to {}\n", Ms(w.median), Ms(w.low),
             Ms(w.high));
  fmt::print("  peer (plain WebEngineView program):            median {}, spread {} to {}\n", Ms(q.median), Ms(q.low),
             Ms(q.high));
  fmt::print("  ratio window / peer per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at most 1.5x: {}\n",
             r.median, r.low, r.high, r.median <= 1.5 ? "met" : "missed");
  if (b.forced() > 0) fmt::print("  ({} windows did not close on Ctrl+W and were ended by a signal)\n", b.forced());
  PrintSteps(ours, peer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  base::XvfbDisplay display("1024x768x24");
  if (display.name().empty()) {
    fmt::print(stderr, "bench_appwindow: no X server: {}\n", display.why());
    return 1;
  }
  char tmpl[] = "/tmp/fernwick-bench-appwindow-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  bool ok = false;
  {
    Bench b(display.name(), root);
    ok = b.Start() && Run(b, rounds);
  }
  fs::remove_all(root);
  return ok ? 0 : 1;
}
