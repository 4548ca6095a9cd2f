#include "core/sync/service_program/runner.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/sync/service_program/control.h"
#include "lib/base/encoding.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::servicerun {

namespace {

constexpr size_t kAnswerLimit = 1 << 20;
constexpr std::string_view kLoopback = "http://127.0.0.1:";

// The port of a peer address "http://127.0.0.1:PORT[/]"; 0 when it has none.
int PeerPort(std::string_view url) {
  if (!url.starts_with(kLoopback)) return 0;
  url.remove_prefix(kLoopback.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  int port = 0;
  auto [end, ec] = std::from_chars(url.data(), url.data() + url.size(), port);
  if (ec != std::errc() || end != url.data() + url.size() || port <= 0 || port > 65535) return 0;
  return port;
}

std::string Compact(const json::Value& v) {
  auto text = json::Write(v);
  return text ? *text : std::string("{}");
}

// The names of the unsaved documents of the kept entry for id, none when the
// program let go of the folder.
base::Result<std::vector<std::string>> KeptUnsaved(std::string_view answer, const std::string& id) {
  auto v = json::Read(answer);
  if (!v) return std::unexpected(v.error());
  std::vector<std::string> names;
  const json::Value* kept = v->Find("kept");
  if (kept == nullptr || kept->kind() == json::Kind::kNull) return names;
  for (const json::Value& entry : *TRY(kept->AsArray())) {
    const json::Value* eid = entry.Find("id");
    if (eid == nullptr || TRY(eid->AsString()) != id) continue;
    if (const json::Value* unsaved = entry.Find("unsaved"); unsaved && unsaved->kind() != json::Kind::kNull) {
      for (const json::Value& doc : *TRY(unsaved->AsArray())) {
        const json::Value* name = doc.Find("name");
        names.emplace_back(name ? TRY(name->AsString()) : std::string_view());
      }
    }
    return names;
  }
  return names;
}

}  // namespace

Runner::Runner(RunnerOptions o) : o_(std::move(o)), control_secret_(base::RandomHex(32)) {}

Runner::~Runner() { Close(); }

void Runner::Log(std::string_view line) const {
  if (o_.log) o_.log(line);
}

void Runner::StartControl(std::function<size_t()> roots_count) {
  if (Inert()) return;
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) {
    Log(fmt::format("Could not start the live-room service's control listener: {}", l.error().message()));
    return;
  }
  http::ServerOptions so;
  so.handler = o_.control ? o_.control(control_secret_) : ControlHandler(control_secret_, std::move(roots_count));
  so.read_header_timeout = std::chrono::seconds(10);
  so.log = [this](std::string_view line) { Log(line); };
  auto server = std::make_unique<http::Server>(std::move(so));
  std::string url = fmt::format("{}{}", kLoopback, http::ListenerPort(**l));
  server->Serve(*l);
  std::lock_guard lk(mu_);
  control_url_ = std::move(url);
  control_ = std::move(server);
}

std::string Runner::ControlURL() const {
  std::lock_guard lk(mu_);
  return control_url_;
}

std::string Runner::State() const {
  std::lock_guard lk(mu_);
  switch (state_) {
    case State_::kStarting: return "starting";
    case State_::kRunning: return "running";
    default: return "off";  // stopping reads as off
  }
}

void Runner::SetStateLocked(State_ s) {
  state_ = s;
  if (s != State_::kRunning) roots_ready_ = false;
  cv_.notify_all();
}

void Runner::StopLocked() {
  SetStateLocked(State_::kStopping);
  if (auto p = proc_) {
    const auto limit = o_.close_limit;
    if (!threads_.Go([p, limit] { p->Close(limit); })) p->Kill();
  }
}

void Runner::Want(bool on) {
  if (Inert()) return;
  bool spawn = false;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    want_ = on;
    if (on) {
      if (state_ == State_::kOff && !gave_up_) {
        SetStateLocked(State_::kStarting);
        spawn = true;
      }
    } else {
      gave_up_ = false;
      if (state_ == State_::kStarting || state_ == State_::kRunning) StopLocked();
    }
  }
  if (spawn && !threads_.Go([this] { Spawn(); })) {
    std::lock_guard lk(mu_);
    SetStateLocked(State_::kOff);
  }
}

void Runner::Spawn() {
  const std::string secret = base::RandomHex(32);
  const auto t0 = std::chrono::steady_clock::now();
  StartOptions so;
  so.command = o_.command;
  so.secret = secret;
  so.data_dir = o_.data_dir;
  so.limit = o_.start_limit;
  so.log = [this](std::string_view line) { Log(fmt::format("service: {}", line)); };
  so.stop = [this] {
    std::lock_guard lk(mu_);
    return closed_;
  };
  auto started = LineProcess::Start(so);
  if (!started) {
    Log(fmt::format("The live-room service did not start: {}", started.error().message()));
    bool again = false;
    {
      std::lock_guard lk(mu_);
      again = state_ == State_::kStopping && want_ && !closed_;
      if (!again && want_) gave_up_ = true;
      SetStateLocked(again ? State_::kStarting : State_::kOff);
    }
    if (again && !threads_.Go([this] { Spawn(); })) {
      std::lock_guard lk(mu_);
      SetStateLocked(State_::kOff);
    }
    return;
  }
  std::shared_ptr<LineProcess> p = std::move(started->process);
  const Ready ready = std::move(started->ready);
  bool stopping = false;
  std::string control_url;
  {
    std::lock_guard lk(mu_);
    proc_ = p;
    peer_ = Peer{ready.url, secret};
    stopping = state_ != State_::kStarting;
    control_url = control_url_;
  }
  if (!threads_.Go([this, p] { AwaitExit(p); })) {
    // No exit watch can run (shutting down): end the program here.
    p->Kill();
    AwaitExit(p);
    return;
  }
  if (stopping) {
    p->Close(o_.close_limit);
    return;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  Log(fmt::format("The live-room service started in {} (pid {})", DurationText(took), ready.pid));
  const std::string epoch = o_.epoch ? o_.epoch() : std::string();
  if (o_.set_peer) {
    if (auto st = o_.set_peer(ready.url, secret, ready.epoch); !st) {
      Log(fmt::format("The live-room service's address was refused: {}", st.error().message()));
    }
  }
  HostLine host{control_url, control_secret_, epoch, o_.roots ? o_.roots() : std::vector<Root>{}};
  if (auto st = p->Attach(host, o_.attach_limit); !st) {
    Log(fmt::format("The live-room service did not attach: {}", st.error().message()));
    p->Kill();  // the exit watch records the end
    return;
  }
  {
    std::lock_guard lk(mu_);
    if (proc_ != p || state_ != State_::kStarting) return;
    SetStateLocked(State_::kRunning);
  }
  Reconcile(host.roots);
  std::lock_guard lk(mu_);
  if (proc_ == p && state_ == State_::kRunning) {
    roots_ready_ = true;
    cv_.notify_all();
  }
}

void Runner::AwaitExit(std::shared_ptr<LineProcess> p) {
  while (!p->WaitDone(std::chrono::hours(1))) {
  }
  {
    std::lock_guard lk(mu_);
    if (proc_ != p) return;
    proc_.reset();
    peer_ = Peer{};
  }
  Log(fmt::format("The live-room service exited (code {})", p->ExitCode()));
  if (o_.clear_peer) o_.clear_peer();
  bool again = false;
  {
    std::lock_guard lk(mu_);
    if (state_ == State_::kStopping) {
      again = want_ && !closed_;
    } else if (state_ != State_::kOff && want_) {
      gave_up_ = true;  // no restarts in this runner
    }
    SetStateLocked(again ? State_::kStarting : State_::kOff);
  }
  if (again && !threads_.Go([this] { Spawn(); })) {
    std::lock_guard lk(mu_);
    SetStateLocked(State_::kOff);
  }
}

bool Runner::WaitReady(std::chrono::milliseconds limit) {
  if (Inert()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lk(mu_);
  for (;;) {
    if (state_ == State_::kRunning && roots_ready_) return true;
    if (state_ != State_::kStarting && state_ != State_::kRunning) return false;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
      return state_ == State_::kRunning && roots_ready_;
    }
  }
}

base::Result<std::string> Runner::Call(const std::string& path, const std::string& body) {
  Peer peer;
  {
    std::lock_guard lk(mu_);
    peer = peer_;
  }
  if (peer.url.empty()) return base::Fail(std::string(kNotAttached));
  http::PlainRequest req;
  req.method = "POST";
  req.port = PeerPort(peer.url);
  if (req.port == 0) return base::Fail(std::string(kNotAttached));
  req.target = path;
  req.header.Set("Content-Type", "application/json");
  req.header.Set("Authorization", "Bearer " + peer.secret);
  req.body = body;
  req.timeout = o_.call_limit;
  auto answer = TRY(client_.Fetch(req, kAnswerLimit));
  if (answer.status != 200) {
    return base::Fail(fmt::format("service {} answered {}: {}", path, answer.status, base::TrimSpace(answer.body)));
  }
  return std::move(answer.body);
}

void Runner::AddRoot(const Root& r) {
  if (State() != "running") return;
  json::Value add = json::Value::MakeArray();
  add.array().push_back(json::Value::MakeObject().Set("id", r.id).Set("path", r.path).Set("url", r.url));
  auto answer = Call("/v1/roots", Compact(json::Value::MakeObject().Set("add", std::move(add))));
  if (!answer) Log(fmt::format("The live-room service did not take folder {}: {}", r.path, answer.error().message()));
}

base::Result<std::vector<std::string>> Runner::RemoveRoot(const std::string& id) {
  // A program still starting may already hold the folder (it was in the host
  // line): it is asked once it has attached, not passed over.
  if (State() == "starting") WaitReady(o_.start_limit + o_.attach_limit);
  if (State() != "running") return std::vector<std::string>{};
  json::Value remove = json::Value::MakeArray();
  remove.array().push_back(id);
  auto answer = TRY(Call("/v1/roots", Compact(json::Value::MakeObject().Set("remove", std::move(remove)).Set("deadlineMs", 5000))));
  return KeptUnsaved(answer, id);
}

void Runner::Reconcile(const std::vector<Root>& sent) {
  std::set<std::string> sent_ids, now_ids;
  for (const Root& r : sent) sent_ids.insert(r.id);
  for (const Root& r : o_.roots ? o_.roots() : std::vector<Root>{}) {
    now_ids.insert(r.id);
    if (!sent_ids.contains(r.id)) AddRoot(r);
  }
  for (const std::string& id : sent_ids) {
    if (now_ids.contains(id)) continue;
    if (auto kept = RemoveRoot(id); !kept) {
      Log(fmt::format("The live-room service did not let go of folder {}: {}", id, kept.error().message()));
    }
  }
}

void Runner::Close() {
  std::unique_ptr<http::Server> control;
  std::shared_ptr<LineProcess> left;
  {
    std::unique_lock lk(mu_);
    if (closed_) return;
    closed_ = true;
    want_ = false;
    if (state_ == State_::kStarting || state_ == State_::kRunning) StopLocked();
    cv_.wait_for(lk, std::chrono::seconds(6), [&] { return proc_ == nullptr && state_ != State_::kStarting; });
    left = proc_;
    control = std::move(control_);
  }
  if (left) left->Kill();
  if (control) control->Close();
  threads_.Close();
}

}  // namespace fernwick::servicerun
