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

std::string CompactJson(const json::Value& v) {
  auto text = json::Write(v);
  return text ? *text : std::string("{}");
}

// The names of the unsaved documents of the kept entry for id, none when the
// program let go of the folder.
struct Kept {
  bool held = false;  // the program kept the folder
  std::vector<std::string> names;
};

base::Result<Kept> KeptUnsaved(std::string_view answer, const std::string& id) {
  auto v = json::Read(answer);
  if (!v) return std::unexpected(v.error());
  Kept out;
  std::vector<std::string>& names = out.names;
  const json::Value* kept = v->Find("kept");
  if (kept == nullptr || kept->kind() == json::Kind::kNull) return out;
  for (const json::Value& entry : *TRY(kept->AsArray())) {
    const json::Value* eid = entry.Find("id");
    if (eid == nullptr || TRY(eid->AsString()) != id) continue;
    if (const json::Value* unsaved = entry.Find("unsaved"); unsaved && unsaved->kind() != json::Kind::kNull) {
      for (const json::Value& doc : *TRY(unsaved->AsArray())) {
        const json::Value* name = doc.Find("name");
        names.emplace_back(name ? TRY(name->AsString()) : std::string_view());
      }
    }
    out.held = true;
    return out;
  }
  return out;
}

base::Result<std::vector<UnsavedDoc>> FlushUnsaved(std::string_view answer) {
  auto v = json::Read(answer);
  if (!v) return std::unexpected(v.error());
  std::vector<UnsavedDoc> out;
  const json::Value* unsaved = v->Find("unsaved");
  if (unsaved == nullptr || unsaved->kind() == json::Kind::kNull) return out;
  for (const json::Value& doc : *TRY(unsaved->AsArray())) {
    UnsavedDoc d;
    if (const json::Value* r = doc.Find("root")) d.root = std::string(TRY(r->AsString()));
    if (const json::Value* n = doc.Find("name")) d.name = std::string(TRY(n->AsString()));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

Runner::Runner(RunnerOptions o)
    : o_(std::move(o)), control_secret_(base::RandomHex(32)), machine_(o_.limits) {
  if (!Inert()) timer_ = std::thread([this] { Timer(); });
}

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
  if (Inert()) return "off";
  std::lock_guard lk(mu_);
  const MachineState s = machine_.State();
  return std::string(StateName(s == MachineState::kStopping ? MachineState::kOff : s));
}

std::shared_ptr<LineProcess> Runner::Running() const {
  if (Inert()) return nullptr;
  std::lock_guard lk(mu_);
  return RunningLocked() ? proc_ : nullptr;
}

void Runner::Step(Event e) {
  std::vector<Command> commands;
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    const MachineState before = machine_.State();
    commands = machine_.Step(Clock::now(), e);
    const MachineState after = machine_.State();
    if (after != MachineState::kRunning) roots_ready_ = false;
    changed = before != after;
    if (changed) cv_.notify_all();
  }
  for (const Command& c : commands) Run(c);
  if (changed && o_.state_changed) o_.state_changed();
}

void Runner::Run(const Command& c) {
  switch (c.kind) {
    case CommandKind::kSpawn:
      if (!threads_.Go([this] { Spawn(); })) {
        // Only a closing runner refuses new work; no start is due then.
        Log("The live-room service did not start: the core is shutting down");
      }
      return;
    case CommandKind::kStop: {
      std::shared_ptr<LineProcess> p;
      {
        std::lock_guard lk(mu_);
        p = proc_;
      }
      if (!p) return;
      const auto limit = o_.close_limit;
      if (!threads_.Go([p, limit] { p->Close(limit); })) p->Kill();
      return;
    }
    case CommandKind::kKill: {
      std::shared_ptr<LineProcess> p;
      {
        std::lock_guard lk(mu_);
        p = proc_;
      }
      if (p) p->Kill();
      return;
    }
    case CommandKind::kWake: {
      std::lock_guard lk(mu_);
      wake_at_ = c.at;
      timer_cv_.notify_all();
      return;
    }
    case CommandKind::kDetach:
      if (o_.detach) o_.detach(true);
      Log(kDetachedLine);
      return;
    case CommandKind::kAttach:
      if (o_.detach) o_.detach(false);
      return;
  }
}

void Runner::Timer() {
  std::unique_lock lk(mu_);
  while (!closed_) {
    if (!wake_at_) {
      timer_cv_.wait(lk);
      continue;
    }
    const Clock::time_point at = *wake_at_;
    if (timer_cv_.wait_until(lk, at) == std::cv_status::no_timeout) continue;  // a new wake, or closing
    if (closed_ || !wake_at_ || *wake_at_ != at) continue;
    wake_at_.reset();
    lk.unlock();
    Step(Event{EventKind::kTick});
    lk.lock();
  }
}

void Runner::Want(bool on) {
  if (Inert()) return;
  {
    std::lock_guard lk(mu_);
    if (closed_ && on) return;
  }
  Step(Event{EventKind::kWant, on});
}

void Runner::Restart() {
  if (Inert()) return;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
  }
  Step(Event{EventKind::kRestart});
}

void Runner::Spawn() {
  std::vector<std::string> command = o_.command;
  if (o_.install) {
    auto installed = o_.install();
    if (!installed) {
      Log(fmt::format("The live-room service could not be unpacked: {}", installed.error().message()));
      Step(Event{EventKind::kExited});
      return;
    }
    command = std::move(*installed);
  }
  const std::string secret = base::RandomHex(32);
  const auto t0 = std::chrono::steady_clock::now();
  StartOptions so;
  so.command = std::move(command);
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
    Step(Event{EventKind::kExited});
    return;
  }
  std::shared_ptr<LineProcess> p = std::move(started->process);
  const Ready ready = std::move(started->ready);
  std::string control_url;
  {
    std::lock_guard lk(mu_);
    proc_ = p;
    peer_ = Peer{ready.url, secret};
    control_url = control_url_;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  Log(fmt::format("The live-room service started in {} (pid {})", DurationText(took), ready.pid));
  Step(Event{EventKind::kSpawned});
  if (!threads_.Go([this, p] { AwaitExit(p); })) {
    // No exit watch can run (shutting down): end the program here.
    p->Kill();
    AwaitExit(p);
    return;
  }
  {
    std::lock_guard lk(mu_);
    // Stopped meanwhile: the stop the machine gave at kSpawned ends it.
    if (proc_ != p || machine_.State() != MachineState::kStarting) return;
  }
  if (o_.set_peer) {
    if (auto st = o_.set_peer(ready.url, secret, ready.epoch); !st) {
      // Without a peer no save can consult the program and nothing would
      // start it again: a refused address is a failed start.
      Log(fmt::format("The live-room service's address was refused: {}", st.error().message()));
      p->Kill();  // the exit watch counts the end
      return;
    }
  }
  const std::string epoch = o_.epoch ? o_.epoch() : std::string();
  HostLine host{control_url, control_secret_, epoch, o_.roots ? o_.roots() : std::vector<Root>{}};
  if (auto st = p->Attach(host, o_.attach_limit); !st) {
    Log(fmt::format("The live-room service did not attach: {}", st.error().message()));
    p->Kill();  // the exit watch records the end
    return;
  }
  if (std::optional<SyncKey> key = o_.sync_key ? o_.sync_key() : std::nullopt) {
    if (auto st = p->SendSyncKey(key->server_url, key->key, o_.attach_limit); !st) {
      Log(fmt::format("The live-room service did not take the sync key: {}", st.error().message()));
    }
  }
  Step(Event{EventKind::kReady});
  {
    std::lock_guard lk(mu_);
    if (proc_ != p || !RunningLocked()) return;
  }
  Reconcile(host.roots);
  {
    std::lock_guard lk(mu_);
    if (proc_ == p && RunningLocked()) {
      roots_ready_ = true;
      cv_.notify_all();
    }
  }
  if (o_.send_sync_wanted) o_.send_sync_wanted("");
}

void Runner::AwaitExit(std::shared_ptr<LineProcess> p) {
  while (!p->WaitDone(std::chrono::hours(1))) {
  }
  {
    std::lock_guard lk(mu_);
    if (proc_ != p) return;
    proc_.reset();
    peer_ = Peer{};
    cv_.notify_all();
  }
  Log(fmt::format("The live-room service exited (code {})", p->ExitCode()));
  if (o_.clear_peer) o_.clear_peer();
  Step(Event{EventKind::kExited});
}

bool Runner::WaitReady(std::chrono::milliseconds limit) {
  if (Inert()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lk(mu_);
  for (;;) {
    const MachineState s = machine_.State();
    if (s == MachineState::kRunning && roots_ready_) return true;
    if (s != MachineState::kStarting && s != MachineState::kRunning) return false;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
      return RunningLocked() && roots_ready_;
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
  auto answer = Call("/v1/roots", CompactJson(json::Value::MakeObject().Set("add", std::move(add))));
  if (!answer) {
    Log(fmt::format("The live-room service did not take folder {}: {}", r.path, answer.error().message()));
    return;
  }
  if (o_.send_sync_wanted) o_.send_sync_wanted("");
}

base::Result<std::vector<std::string>> Runner::RemoveRoot(const std::string& id) {
  // A program still starting may already hold the folder (it was in the host
  // line): it is asked once it has attached, not passed over.
  if (State() == "starting") WaitReady(o_.start_limit + o_.attach_limit);
  if (State() != "running") return std::vector<std::string>{};
  if (o_.send_sync_wanted) o_.send_sync_wanted(id);
  json::Value remove = json::Value::MakeArray();
  remove.array().push_back(id);
  auto answer = TRY(Call("/v1/roots", CompactJson(json::Value::MakeObject().Set("remove", std::move(remove)).Set("deadlineMs", 5000))));
  auto kept = KeptUnsaved(answer, id);
  // The program keeps the folder: its sync goes on as before.
  if (kept && kept->held && o_.send_sync_wanted) o_.send_sync_wanted("");
  if (!kept) return std::unexpected(kept.error());
  return std::move(kept->names);
}

base::Result<std::vector<UnsavedDoc>> Runner::Flush() {
  if (State() != "running") return std::vector<UnsavedDoc>{};
  auto answer = TRY(Call("/v1/flush", CompactJson(json::Value::MakeObject().Set("deadlineMs", 5000))));
  return FlushUnsaved(answer);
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
  if (Inert()) return;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    timer_cv_.notify_all();
  }
  if (timer_.joinable()) timer_.join();
  if (auto unsaved = Flush(); !unsaved) {
    if (unsaved.error().message() != kNotAttached) {
      Log(fmt::format("The live-room service did not answer before quitting: {}", unsaved.error().message()));
    }
  } else {
    for (const UnsavedDoc& d : *unsaved) Log(fmt::format("Quitting with unsaved edits in {}: {}", d.root, d.name));
  }
  Step(Event{EventKind::kWant, false});
  std::unique_ptr<http::Server> control;
  std::shared_ptr<LineProcess> left;
  {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, o_.quit_wait, [&] { return proc_ == nullptr; });
    left = proc_;
    control = std::move(control_);
    wake_at_.reset();
  }
  if (left) left->Kill();
  if (control) control->Close();
  threads_.Close();
}

}  // namespace fernwick::servicerun
