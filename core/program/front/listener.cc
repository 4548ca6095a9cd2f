#include "core/program/front/listener.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "core/system/config/config.h"
#include "core/program/front/router.h"
#include "core/system/log/logger.h"
#include "core/system/log/quote.h"
#include "core/system/peer_check/peer_check.h"
#include "core/system/peer_check/peer_process.h"
#include "core/system/platform/port_owner.h"
#include "core/program/cli/version.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::BoundPort;
using hoststate::PortOwner;
using hoststate::Runtime;
using hoststate::SaveConfig;

namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;

constexpr int kRandomDraws = 20;
constexpr auto kQuitWait = 4s;
constexpr auto kQuitProbe = 200ms;

enum class PortChoice { kNewPort, kRetry, kNothing };

struct OwnerLookup {
  int pid = 0;
  std::string name;
  bool offerable = false;
};

std::string CandidateText(const std::vector<int>& ports) {
  std::vector<std::string> parts;
  for (int p : ports) parts.push_back(std::to_string(p));
  return "[" + base::Join(parts, " ") + "]";
}

std::optional<BoundPort> BindFirstFree(App& a, int exclude) {
  for (int port : a.rt->port_candidates) {
    if (exclude != 0 && port == exclude) continue;
    auto b = BindLoopback(port);
    if (b) return std::move(*b);
    a.Logf("Port {} is not available: {}", port, b.error().message());
  }
  return std::nullopt;
}

std::optional<BoundPort> BindRandom(App& a, int exclude) {
  for (int i = 0; i < kRandomDraws; i++) {
    int port = a.rt->random_port ? a.rt->random_port() : RandomPort();
    if (exclude != 0 && port == exclude) continue;
    auto b = BindLoopback(port);
    if (b) {
      a.Logf("Every candidate port was taken; using random port {}", port);
      return std::move(*b);
    }
    a.Logf("Random port {} is not available: {}", port, b.error().message());
  }
  return std::nullopt;
}

void ReportNoPort(App& a) {
  std::string tried = CandidateText(a.rt->port_candidates);
  a.Logf("No port could be bound; tried {} and {} random ports", tried, kRandomDraws);
  auto st = a.NotifyUser("Fernwick can't start",
                         fmt::format("Fernwick could not find a free port. It tried {} and {} random ports on this "
                                     "computer, and every one was in use.",
                                     tried, kRandomDraws));
  if (!st) a.Logf("Could not notify about the missing port: {}", st.error().message());
}

void AnnounceHostnames(App& a, int port) {
  // The example is the first numbered site address, one of the sites' own
  // (the bare name is the dashboard's).
  a.NoticeLater("Fernwick",
                fmt::format("Fernwick now serves every folder from port {}, each at its own address, such as "
                            "http://{}.localhost:{}/.\n\nBookmarks to older addresses may stop working, and anything "
                            "a page stored in the browser (localStorage) under an old address is not carried over.",
                            port, config::NumberedSlug(2), port),
                "Could not show the hostname notice");
}

OwnerLookup LookupPortOwner(App& a, int port) {
  PortOwner owner;
  if (a.rt->port_owner) {
    owner = a.rt->port_owner(port);
  } else if (auto o = platform::PortOwner(static_cast<uint16_t>(port))) {
    owner = {static_cast<int>(o->pid), o->name, true};
  }
  if (!owner.found) return {owner.pid, owner.name, false};
  if (owner.pid <= 1 || owner.name == "systemd" || owner.name == "launchd" || owner.name == "init") {
    a.Logf("Port {} is held by system process {} (PID {}); not offering to quit it", port, owner.name, owner.pid);
    return {owner.pid, owner.name, false};
  }
  return {owner.pid, owner.name, true};
}

PortChoice AskPortTaken(App& a, int port, const OwnerLookup& owner) {
  if (a.shell) {
    a.Logf("Port {} is taken; the desktop app is told instead of a dialog", port);
    return PortChoice::kNothing;
  }
  platform::ConfirmLabels labels{.allow = "Use a New Port",
                                 .always = owner.offerable ? "Quit It and Retry" : "Retry",
                                 .later = "",
                                 .deny = "Quit Fernwick"};
  std::string message = PortTakenMessage(port, owner.pid, owner.name, owner.offerable);
  auto choice = a.rt->confirm_port ? a.rt->confirm_port("Fernwick can't start", message, labels)
                                   : platform::Confirm("Fernwick can't start", message, labels);
  if (!choice) {
    a.Logf("Port dialog error: {}", choice.error().message());
    if (!a.dialog_advice.empty()) a.Log(a.dialog_advice);
    return PortChoice::kNothing;
  }
  if (*choice == platform::ConfirmChoice::kAllowOnce) return PortChoice::kNewPort;
  if (*choice == platform::ConfirmChoice::kAllowAlways) return PortChoice::kRetry;
  return PortChoice::kNothing;
}

bool ProbeFree(int port) {
  auto b = BindLoopback(port);
  if (!b) return false;
  b->Close();
  return true;
}

void QuitPortOwner(App& a, int port, const OwnerLookup& shown) {
  for (bool force : {false, true}) {
    if (ProbeFree(port)) {
      a.Logf("Port {} came free before {} (PID {}) was signalled", port, shown.name, shown.pid);
      return;
    }
    OwnerLookup now = LookupPortOwner(a, port);
    if (!now.offerable || now.pid != shown.pid || now.name != shown.name) {
      a.Logf("Port {} is no longer held by {} (PID {}) but by pid={} name={} known={}; not signalling", port,
             shown.name, shown.pid, now.pid, logging::Quote(now.name), now.offerable);
      return;
    }
    base::Status st = a.rt->quit_process ? a.rt->quit_process(shown.pid, force)
                                         : platform::QuitProcess(static_cast<pid_t>(shown.pid), force);
    if (!st) a.Logf("Could not ask {} (PID {}) to quit (force={}): {}", shown.name, shown.pid, force, st.error().message());
    auto until = std::chrono::steady_clock::now() + kQuitWait;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kQuitProbe);
      if (ProbeFree(port)) {
        a.Logf("{} (PID {}) released port {} (force={})", shown.name, shown.pid, port, force);
        return;
      }
    }
  }
}

// The hold gate and the write gate around the host router.
http::Handler BuildHandler(App& a) {
  http::Handler router = HostRouter(a);
  http::Handler writes = CountWrites(a, std::move(router));
  return [&a, writes = std::move(writes)](http::ResponseWriter& w, http::Request& r) {
    if (!a.rt->held.Wait(r.context())) return;  // the client went away
    writes(w, r);
  };
}

// Every connection holds a descriptor: the soft limit (often 1,024) is
// raised towards the hard one so that the connection cap, not the
// descriptor limit, decides when connections are turned away.
void RaiseDescriptorLimit(App& a) {
  constexpr rlim_t kWanted = 8192;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= kWanted) return;
  rlim_t want = lim.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, lim.rlim_max);
  if (want <= lim.rlim_cur) return;
  lim.rlim_cur = want;
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) a.Logf("Cannot raise the open file limit: {}", std::strerror(errno));
}

void AdoptPort(App& a, BoundPort bound) {
  RaiseDescriptorLimit(a);
  Runtime& rt = *a.rt;
  int port = bound.port;
  rt.port = port;
  if (rt.cfg->Port() != port) {
    rt.cfg->SetPort(port);
    SaveConfig(a, "choosing the port");
  }
  http::ServerOptions opts;
  opts.handler = BuildHandler(a);
  opts.read_header_timeout = 10s;
  opts.read_timeout = 60s;
  opts.write_timeout = 60s;
  opts.idle_timeout = 120s;
  // Past 1,024 connections the oldest idle ones close; one local process
  // holds at most three quarters of them, so that it cannot starve others
  // (every local program connects from the same address).
  opts.max_connections = 1024;
  opts.max_conns_per_peer = 768;
  opts.peer_key = [holders = std::make_shared<peeruid::SocketHolders>()](const http::ConnInfo& info) {
    return peeruid::ShareKey(info.local_addr, info.remote_addr, *holders);
  };
  opts.log = [&a](std::string_view line) { a.Log(line); };
  rt.http_server = std::make_unique<http::Server>(std::move(opts));
  bool has_v6 = bound.v6 != nullptr;
  rt.http_server->Serve(WrapPeerListener(a, bound.v4));
  if (bound.v6) rt.http_server->Serve(WrapPeerListener(a, bound.v6));
  rt.http_server->Serve(bound.tunnel);
  rt.bound = std::move(bound);
  a.Logf("Listening on port {} (127.0.0.1 and ::1={})", port, has_v6);
}

// The port an update restart must take back: the one the hand-off of the
// version before recorded for this version; none outside an update.
std::optional<int> UpdateRestartPort(App& a) {
  auto bytes = base::ReadFile(fp::Join(a.rt->config_dir, "update-handoff.json"));
  if (!bytes) return std::nullopt;
  auto v = json::Read(*bytes);
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Value* target = v->Find("targetVersion");
  const json::Value* port = v->Find("port");
  if (!target || !target->IsString() || target->string() != client::kVersion || !port || !port->IsNumber()) {
    return std::nullopt;
  }
  int64_t p = port->AsInt().value_or(0);
  if (p <= 0 || p > 65535) return std::nullopt;
  return static_cast<int>(p);
}

}  // namespace

int RandomPort() {
  static std::mutex mu;
  static std::mt19937 rng(std::random_device{}());
  std::lock_guard lk(mu);
  std::uniform_int_distribution<int> d(0, 22767);
  int n;
  do n = d(rng);
  while (n == 80);
  return n + 10000;
}

base::Result<BoundPort> BindLoopback(int port) {
  auto l = TRY(http::ListenLoopback(port));
  BoundPort b;
  b.port = l.port;
  b.v4 = l.v4;
  b.v6 = l.v6;
  b.tunnel = std::make_shared<http::InProcessListener>(l.v4->Addr(), 16);
  return b;
}

std::string PortTakenMessage(int port, int pid, const std::string& name, bool offerable) {
  std::string m;
  if (offerable) {
    m = fmt::format("Port {} is in use by {} (PID {}).", port, name, pid);
  } else {
    m = fmt::format("Port {} is in use, and Fernwick could not tell by which program.", port);
  }
  m += "\n\n";
  m += fmt::format(
      "Fernwick serves your files at addresses ending in .localhost:{}. Your bookmarks, and anything pages have "
      "stored in the browser, belong to that port.",
      port);
  m += "\n\n";
  if (offerable) {
    m += fmt::format("Quit It and Retry: quit {}, then start Fernwick on port {} as usual.", name, port);
  } else {
    m += "Retry: try the port again once you have freed it.";
  }
  m += "\n";
  m += "Use a New Port: start on another port. Bookmarks stop working and page data stored in the browser starts "
       "over.\n";
  m += "Quit Fernwick: change nothing and try again later.";
  return m;
}

std::shared_ptr<http::Listener> WrapPeerListener(App& a, std::shared_ptr<http::Listener> l) {
  if (!l) return nullptr;
  peeruid::RefusalLogger::LogFunc log;
  if (a.rt->logger) log = [&a](std::string_view line) { a.Log(line); };
  auto check = std::make_shared<peeruid::PeerCheck>(peeruid::SelfAccount(), peeruid::PeerCheck::Lookup{}, log);
  return http::WithAcceptHook(std::move(l), [check](const http::Conn& c) { return check->AdmitSocket(c.fd()); });
}

void ReleaseRequests(App& a) { a.rt->held.Release(); }

bool StartListener(App& a) {
  Runtime& rt = *a.rt;
  if (auto port = UpdateRestartPort(a)) {
    a.restarting_for_update = true;
    auto until = std::chrono::steady_clock::now() + 5s;
    base::Error last;
    for (;;) {
      auto b = BindLoopback(*port);
      if (b) {
        AdoptPort(a, std::move(*b));
        return true;
      }
      last = b.error();
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(100ms);
    }
    a.Logf("Update restart: port {} is still taken after 5s ({}); exiting so the previous version comes back", *port,
           last.message());
    return false;
  }

  int64_t configured = rt.cfg->Port();
  bool retired = RetiredPort(configured);
  if (configured != 0 && !retired) {
    int port = static_cast<int>(configured);
    bool moved = false;
    for (;;) {
      auto b = BindLoopback(port);
      if (b) {
        AdoptPort(a, std::move(*b));
        return true;
      }
      OwnerLookup owner = LookupPortOwner(a, port);
      a.Logf("Port {} is taken ({}): owner pid={} name={} known={}", port, b.error().message(), owner.pid,
             logging::Quote(owner.name), owner.offerable);
      PortChoice choice = AskPortTaken(a, port, owner);
      if (choice == PortChoice::kNewPort) {
        moved = true;
        break;
      }
      if (choice == PortChoice::kNothing) {
        a.Logf("Exiting: port {} is taken and nothing was chosen to change", port);
        return false;
      }
      if (owner.offerable) QuitPortOwner(a, port, owner);
    }
    if (moved) {
      std::optional<BoundPort> b = BindFirstFree(a, port);
      if (!b) b = BindRandom(a, port);
      if (!b) {
        ReportNoPort(a);
        return false;
      }
      int now = b->port;
      AdoptPort(a, std::move(*b));
      a.Logf("Port moved: previous={} current={}; bookmarks and page data on the old port are lost", port, now);
      a.NoticeLater("Fernwick",
                    fmt::format("Fernwick now uses port {} instead of {}.\n\nBookmarks with the old port stop working, "
                                "and anything pages stored in the browser under the old address starts over.",
                                now, port),
                    "Could not notify about the port move");
      return true;
    }
  }

  std::optional<BoundPort> b = BindFirstFree(a, 0);
  if (!b && retired) {
    if (auto r = BindLoopback(static_cast<int>(configured))) b = std::move(*r);
  }
  if (!b) b = BindRandom(a, 0);
  if (!b) {
    ReportNoPort(a);
    return false;
  }
  int port = b->port;
  AdoptPort(a, std::move(*b));
  if (!(configured == 0 && rt.cfg->SitePortList().empty())) AnnounceHostnames(a, port);
  return true;
}

}  // namespace fernwick::host
