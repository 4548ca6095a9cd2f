#include "core/program/page_commands/scripts.h"

#include <fmt/format.h>

#include "core/program/page_commands/replies.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::pagecmd {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kInstalledAppText =
    "This HTML file is an installed app, so it runs commands only in its own window.";
constexpr std::string_view kSharedText =
    "Commands are off for pages in this folder while Fernwick asks before new code here runs, because someone else "
    "can change the files. Turn that off in Settings › Folders to run commands.";
constexpr std::string_view kUnpinnedText =
    "This page loads %s from another site in a way Fernwick cannot keep a copy of, so it cannot run commands. Load "
    "it with a plain script tag from an https address, or save it beside the page.";

bool RunID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string EventLine(const json::Value& v) {
  auto out = json::Write(v, json::GoNoHtmlOptions());
  return out ? *out : std::string("{}");
}

// The last kTailBytes of tail + chunk, starting on a character.
void AppendTail(std::string& tail, std::string_view chunk) {
  tail.append(chunk);
  if (tail.size() <= kTailBytes) return;
  size_t cut = tail.size() - kTailBytes;
  for (int i = 0; i < 3 && cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80; i++) cut++;
  tail.erase(0, cut);
}

pagegate::Need CommandNeed() {
  pagegate::Need n;
  n.capability = "commands";
  n.refuse_apps = true;
  n.refuse_shared = true;
  n.folder_rule = true;
  n.ask_folder_claim = true;
  n.folder_why_text =
      "A page in this folder wants to run a command. Commands stay off here while the downloaded HTML file %s is in "
      "the folder. Confirm it is yours if you made it.";
  n.folder_many_text =
      "Commands are off in this folder while it holds %d downloaded HTML files. Move them out, or keep the page in "
      "another folder.";
  n.folder_too_big_text =
      "This folder is too big to check for downloaded HTML files, so its pages can't run commands. Move the page to "
      "a smaller folder.";
  n.folder_refused_text =
      "Commands are off in this folder while it holds a downloaded HTML file you did not confirm as yours.";
  n.folder_cannot_ask_text =
      "Commands are off in this folder while it holds %s, a downloaded file Fernwick cannot ask you about. Move it "
      "out of the folder to run commands here.";
  n.folder_app_text =
      "Commands are off in this folder while it holds %s, an app you installed from elsewhere. Move it out of the "
      "folder to run commands here.";
  n.shared_folder_text = std::string(kSharedText);
  n.installed_app_text = std::string(kInstalledAppText);
  n.unpinned_text = std::string(kUnpinnedText);
  return n;
}

// env with every NAME=value of set in place of its NAME.
std::vector<std::string> Merged(std::vector<std::string> env, const std::vector<std::string>& set) {
  for (const std::string& kv : set) {
    const std::string name = kv.substr(0, kv.find('=') + 1);
    bool replaced = false;
    for (std::string& e : env)
      if (base::HasPrefix(e, name)) {
        e = kv;
        replaced = true;
      }
    if (!replaced) env.push_back(kv);
  }
  return env;
}

}  // namespace

struct Scripts::Run {
  std::string id, key, page, page_id, name, label;
  std::chrono::system_clock::time_point started;
  bool stop_notice = false;
  Command cmd;
  base::Context ctx = base::WithCancel(base::Background());
  base::Context started_ch = base::WithCancel(base::Background());
  int64_t pid = 0;
  std::string tails[2];
  std::string end_as;
  bool ended = false;
  std::chrono::steady_clock::time_point ended_at;
  json::Value reply;
  std::string fail_code;
};

Scripts::Scripts(Deps deps) : deps_(std::move(deps)), grants_(pagegrants::Store::Open(deps_.config_dir)) {}

Scripts::~Scripts() {
  Close();
  std::lock_guard lk(tasks_mu_);
  for (auto& [t, finished] : tasks_) t.join();
  tasks_.clear();
}

std::chrono::steady_clock::time_point Scripts::Now() const {
  return deps_.now ? deps_.now() : std::chrono::steady_clock::now();
}

std::string Scripts::Canonical(const std::string& path) const {
  return deps_.host ? deps_.host->CanonicalPath(path) : fp::Clean(path);
}

std::string Scripts::Log(const std::string& line) const {
  if (deps_.log) deps_.log(line);
  return line;
}

std::pair<int, std::string> Scripts::Call(const base::Context& ctx, const pagecall::Ref& ref, std::string_view body) {
  auto v = json::Read(body);
  if (!v || !v->IsObject()) return {400, Fail("invalid")};
  const std::string page = ref.resolved ? ref.path : Canonical(ref.path);
  const json::Value* method = v->Find("method");
  const std::string m = method && method->IsString() ? method->string() : "";
  static const json::Value kNull;
  const json::Value* found = v->Find("args");
  const json::Value& args = found ? *found : kNull;
  if (m == "run") return {200, RunCall(ctx, ref, page, args)};
  if (m == "use") return {200, UseCall(page, KeyFor(page))};
  if (m == "kill" || m == "result") {
    const json::Value* run = args.IsObject() ? args.Find("run") : nullptr;
    if (!run || !run->IsString()) return {200, Fail("invalid")};
    if (m == "result") return {200, ResultOf(page, run->string())};
    bool killed;
    {
      std::lock_guard lk(mu_);
      killed = KillLocked(page + '\0' + run->string(), "stopped");
    }
    return {200, killed ? OK(nullptr) : Fail("invalid")};
  }
  if (m == "running") return {200, RunningOf(page)};
  return {200, Fail("invalid")};
}

GrantKey Scripts::KeyFor(const std::string& page) const {
  if (deps_.shared_anchor)
    if (std::optional<std::string> anchor = deps_.shared_anchor(page)) return {Canonical(*anchor), true};
  return {page, false};
}

std::string Scripts::UseCall(const std::string& page, const GrantKey& key) {
  if (deps_.host && deps_.host->InstalledAppOwner(page)) return Fail("invalid", kInstalledAppText);
  if (deps_.host && deps_.host->SharedOn(page)) return Fail("shared_folder", kSharedText);
  auto [row, found] = grants_->Get(key.path);
  if (found && row.answer == "never") return Fail("never");
  return OK(nullptr);
}

std::string Scripts::RunCall(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                             const json::Value& args) {
  const json::Value* id = args.IsObject() ? args.Find("id") : nullptr;
  if (!id || !id->IsString() || !RunID(id->string())) return Fail("invalid");
  auto cmd = DecodeCommand(args, fp::Dir(page));
  if (!cmd) return Fail("invalid");
  const GrantKey key = KeyFor(page);
  if (auto refused = Gate(ctx, ref, page, key, cmd->label)) return Fail(refused->code, refused->message);
  const bool stop_notice = NoteRun(page, cmd->label);
  std::shared_ptr<Run> run;
  if (auto code = Start(page, key, id->string(), std::move(*cmd), stop_notice, &run)) return Fail(*code);
  // Waits for the process id, the run's end or the request's end.
  uint64_t hook = ctx.OnDone([started = run->started_ch] { started.Cancel(); });
  run->started_ch.Wait();
  ctx.RemoveOnDone(hook);
  std::lock_guard lk(mu_);
  if (run->ended && run->pid == 0 && !run->fail_code.empty()) {
    if (run->fail_code == appworker::kNotFound) return Fail("invalid", kNotFoundText);
    return Fail(run->fail_code);
  }
  json::Value value = json::Value::MakeObject();
  value.object().Set("pid", run->pid);
  value.object().Set("run", run->id);
  return OK(value);
}

std::shared_ptr<base::Chan<int>> Scripts::AskSlot(const std::string& key) {
  std::lock_guard lk(mu_);
  auto& slot = asking_[key];
  if (!slot) slot = std::make_shared<base::Chan<int>>(1);
  return slot;
}

std::optional<Scripts::Refusal> Scripts::Pinned(const base::Context& ctx, const pagecall::Ref& ref,
                                                const std::string& page, bool fetch) {
  if (!deps_.gate) return std::nullopt;
  pagegate::Answer a = deps_.gate->CheckPinned(ctx, ref, page, fetch, std::string(kUnpinnedText));
  if (a.code.empty()) return std::nullopt;
  return Refusal{a.code, a.text};
}

std::optional<Scripts::Refusal> Scripts::Gate(const base::Context& ctx, const pagecall::Ref& ref,
                                              const std::string& page, const GrantKey& grant,
                                              const std::string& label) {
  if (auto err = grants_->Err()) {
    Log(fmt::format("Page commands: {}", err->message()));
    return Refusal{"io_error", fmt::format("Fernwick can't read its list of pages that can run commands, so "
                                           "commands are off. Move {} aside and Fernwick will start a new list.",
                                           grants_->Path())};
  }
  if (deps_.host && deps_.host->InstalledAppOwner(page)) return Refusal{"invalid", std::string(kInstalledAppText)};
  if (deps_.host && deps_.host->SharedOn(page)) return Refusal{"shared_folder", std::string(kSharedText)};
  const std::string& key = grant.path;
  if (auto [row, found] = grants_->Get(key); found && row.answer == "never") return Refusal{"never", ""};
  if (!ref.root.empty() && deps_.gate) {
    pagegate::Answer a = deps_.gate->FolderGate(ctx, page, ref.root, CommandNeed());
    if (!a.code.empty()) return Refusal{a.code, a.text};
  }
  // One question per key at a time; the slot is given back on every way out.
  std::shared_ptr<base::Chan<int>> slot = AskSlot(key);
  if (!slot->Send(1, ctx)) return Refusal{"dismissed", ""};
  struct Release {
    base::Chan<int>& c;
    ~Release() { c.TryRecv(); }
  } release{*slot};

  pagegate::OwnerDecision owner{std::string(pageapps::kElsewhere), ""};
  if (deps_.host) {
    auto o = deps_.host->DecideOwner(page);
    if (!o) return Refusal{"io_error", ""};
    owner = *o;
  }
  // One answer covers a whole folder, whatever mark each page carries.
  const std::string expected = grant.shared ? std::string() : owner.mark;
  if (auto [row, found] = grants_->Get(key); found) {
    if (row.answer == "never") return Refusal{"never", ""};
    if (row.answer == "allow" && row.mark == expected) return Pinned(ctx, ref, page, true);
    auto [gone, removed, st] = grants_->Delete(row.id);
    if (!st) return Refusal{"io_error", ""};
    if (deps_.changed) deps_.changed();
  }
  {
    std::lock_guard lk(mu_);
    auto q = quiet_.find(key);
    if (q != quiet_.end() && q->second > Now()) return Refusal{"dismissed", ""};
  }
  if (auto refused = Pinned(ctx, ref, page, false)) return refused;

  const bool typed = owner.owner != pageapps::kYours;
  confirm::Ask ask;
  ask.kind = "appFullAccess";
  ask.scope = "page-commands";
  ask.power = "full-access";
  ask.raise = true;
  ask.document = page;
  ask.program = pagegrants::IDFor(key);
  ask.detail = fp::Base(key);
  ask.origin = typed ? "unknown" : "mine";
  ask.owner = owner.owner;
  ask.action = label;
  ask.typed = typed;
  ask.answers = {"deny", "never", "allow"};
  if (grant.shared) {
    ask.folder = fp::Base(key);
    ask.path = key;
  }
  confirm::Reply reply{"deny"};
  if (deps_.ask) {
    auto r = deps_.ask(ctx, ask);
    if (r) reply = *r;
    if (deps_.close_question && !reply.id.empty()) deps_.close_question(reply.id);
  }
  const bool allow =
      reply.choice == "allow" && (!typed || base::TrimSpace(reply.text) == "R HRINYKUJCK");
  if (!allow && reply.choice != "never") {
    std::lock_guard lk(mu_);
    quiet_[key] = Now() + kQuietFor;
    return Refusal{"dismissed", ""};
  }
  pagegrants::Row row;
  row.path = key;
  row.name = fp::Base(key);
  row.answer = allow ? "allow" : "never";
  row.typed = allow && typed;
  row.owner = owner.owner;
  row.mark = expected;
  row.at = base::FormatRFC3339(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  if (auto st = grants_->Put(row); !st) {
    Log(fmt::format("Page commands: could not keep the answer for {}: {}", row.name, st.error().message()));
    return Refusal{"io_error", ""};
  }
  if (deps_.changed) deps_.changed();
  if (!allow) return Refusal{"never", ""};
  return Pinned(ctx, ref, page, true);
}

bool Scripts::NoteRun(const std::string& page, const std::string& command) {
  RunNoteInputs in;
  if (deps_.note_inputs) in = deps_.note_inputs(page);
  auto first = grants_->NoteRun(page, command, in.code, in.own_save);
  if (!first) {
    Log(fmt::format("Page commands: could not note what {} ran: {}", fp::Base(page), first.error().message()));
    return false;
  }
  if (*first && deps_.notice) deps_.notice("page-stop:" + pagegrants::IDFor(page) + ":" + command, fp::Base(page), command);
  return *first;
}

std::optional<std::string> Scripts::Start(const std::string& page, const GrantKey& grant, const std::string& id,
                                          Command cmd, bool stop_notice, std::shared_ptr<Run>* out) {
  std::shared_ptr<appworker::PageWorker> worker;
  std::shared_ptr<Run> run;
  {
    std::lock_guard lk(mu_);
    if (closing_) return "host_gone";
    auto [row, found] = grants_->Get(grant.path);
    if (!found || row.answer != "allow") return "dismissed";
    const std::string key = page + '\0' + id;
    if (runs_.contains(key)) return "invalid";
    size_t live = 0;
    for (const auto& [k, r] : runs_)
      if (r->page == page && !r->ended) live++;
    if (live >= kMaxLiveRuns) return "busy";
    auto& w = workers_[page];
    if (!w) {
      auto started = appworker::PageWorker::Start(deps_.worker_program);
      if (!started) {
        workers_.erase(page);
        Log(fmt::format("Page commands: could not start a worker for {}: {}", fp::Base(page),
                        started.error().message()));
        return "io_error";
      }
      w = std::move(*started);
    }
    worker = w;
    run = std::make_shared<Run>();
    run->id = id;
    run->key = key;
    run->page = page;
    run->page_id = pagegrants::IDFor(grant.path);
    run->name = fp::Base(page);
    run->label = cmd.label;
    run->stop_notice = stop_notice;
    run->started = std::chrono::system_clock::now();
    run->cmd = std::move(cmd);
    run->reply = json::Value::MakeObject();
    runs_[key] = run;
    live_++;
  }
  if (deps_.changed) deps_.changed();
  ReapTasks();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread task([this, run, worker, finished] {
    Execute(run, worker);
    finished->store(true);
  });
  {
    std::lock_guard lk(tasks_mu_);
    tasks_.emplace_back(std::move(task), finished);
  }
  *out = run;
  return std::nullopt;
}

void Scripts::ReapTasks() {
  std::vector<std::thread> done;
  {
    std::lock_guard lk(tasks_mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->second->load()) {
        done.push_back(std::move(it->first));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : done) t.join();
}

void Scripts::Execute(std::shared_ptr<Run> run, std::shared_ptr<appworker::PageWorker> worker) {
  auto env = [&](bool fresh) {
    std::vector<std::string> base;
    if (fresh ? deps_.fresh_login_env : deps_.login_env) base = fresh ? deps_.fresh_login_env() : deps_.login_env();
    return Merged(std::move(base), run->cmd.env_set);
  };
  appworker::ExecOp op = run->cmd.exec;
  op.env = env(false);
  auto reason = [&] {
    std::lock_guard lk(mu_);
    return run->end_as.empty() ? std::string("stopped") : run->end_as;
  };
  auto on_pid = [&](int64_t pid) {
    {
      std::lock_guard lk(mu_);
      run->pid = pid;
    }
    run->started_ch.Cancel();
    Log(fmt::format("Page commands: {} started \"{}\" (process {})", run->name, run->label, pid));
    if (deps_.changed) deps_.changed();
  };
  auto on_chunk = [&](std::string_view stream, std::string_view bytes) {
    const std::string data = base::RepairUTF8(bytes);
    std::lock_guard lk(mu_);
    AppendTail(run->tails[stream == "stderr" ? 1 : 0], data);
    json::Value ev = json::Value::MakeObject();
    ev.object().Set("type", std::string(stream));
    ev.object().Set("run", run->id);
    ev.object().Set("data", data);
    tabs_.Publish(run->page, EventLine(ev));
  };
  std::optional<appworker::Result> res = worker->Execute(run->ctx, op, reason, on_pid, on_chunk);
  if (res && res->code == appworker::kNotFound && res->pid == 0) {
    appworker::ExecOp again = op;
    again.env = env(true);
    if (again.env != op.env) res = worker->Execute(run->ctx, again, reason, on_pid, on_chunk);
  }

  std::shared_ptr<appworker::PageWorker> retired;
  {
    std::lock_guard lk(mu_);
    json::Value reply = json::Value::MakeObject();
    reply.object().Set("exitCode", nullptr);
    reply.object().Set("stdout", "");
    reply.object().Set("stderr", "");
    std::string end = "host-gone";
    std::string fail;
    if (!res) {
      if (run->pid == 0 && !closing_) {
        fail = "io_error";
      } else if (closing_) {
        end = "host-gone";
      } else {
        // The worker went, or never answered a kill: a run killed for a
        // reason (a revoked row) still ends for it.
        end = run->end_as.empty() ? "stopped" : run->end_as;
      }
    } else if (!res->code.empty() && run->pid == 0) {
      fail = res->code;
    } else {
      if (res->exit) reply.object().Set("exitCode", *res->exit);
      if (auto v = json::Read(res->value.empty() ? "{}" : res->value); v && v->IsObject()) {
        for (const char* k : {"stdout", "stderr"})
          if (const json::Value* s = v->Find(k); s && s->IsString()) {
            // The worker sends its outputs as base64.
            auto bytes = base::Base64Decode(s->string());
            if (bytes) reply.object().Set(k, base::RepairUTF8(*bytes));
          }
      }
      end = res->end;
      if (end == "quit") end = "host-gone";
      if (end.empty() || end == "reload" || end == "code-change") end = "stopped";
    }
    reply.object().Set("end", end);
    run->ended = true;
    run->ended_at = Now();
    run->reply = reply;
    run->fail_code = fail;
    json::Value ev = json::Value::MakeObject();
    ev.object().Set("type", "exit");
    ev.object().Set("run", run->id);
    if (const json::Value* code = reply.Find("exitCode"); code && !code->IsNull()) ev.object().Set("exitCode", *code);
    ev.object().Set("end", end);
    if (!fail.empty()) ev.object().Set("code", fail);
    tabs_.Publish(run->page, EventLine(ev));
    bool other_live = false;
    for (const auto& [k, r] : runs_)
      if (r != run && r->page == run->page && !r->ended) other_live = true;
    if (auto w = workers_.find(run->page); !other_live && w != workers_.end() && w->second == worker) {
      retired = w->second;
      workers_.erase(w);
    }
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->second->ended && run->ended_at - it->second->ended_at > kForgetAfter) {
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }
    Log(fmt::format("Page commands: {}'s \"{}\" ended ({})", run->name, run->label, end));
  }
  run->started_ch.Cancel();
  if (retired) retired->Close("stopped");
  if (deps_.changed) deps_.changed();
  run->ctx.Cancel();
  std::lock_guard lk(mu_);
  live_--;
  live_cv_.notify_all();
}

bool Scripts::KillLocked(const std::string& key, const std::string& reason) {
  auto it = runs_.find(key);
  if (it == runs_.end() || it->second->ended) return false;
  it->second->end_as = reason;
  it->second->ctx.Cancel();
  return true;
}

bool Scripts::Stop(const std::string& page_id, const std::string& run) {
  std::lock_guard lk(mu_);
  for (const auto& [k, r] : runs_)
    if (r->page_id == page_id && r->id == run && !r->ended) return KillLocked(k, "stopped");
  return false;
}

base::Status Scripts::Revoke(const std::string& page_id) {
  auto [row, removed, st] = grants_->Delete(page_id);
  if (!st) return st;
  {
    std::lock_guard lk(mu_);
    for (const auto& [k, r] : runs_)
      if (r->page_id == page_id && !r->ended) KillLocked(k, "revoked");
  }
  if (deps_.changed) deps_.changed();
  return {};
}

std::string Scripts::ResultOf(const std::string& page, const std::string& id) {
  // Only the lookup holds the lock (every tab of every page polls here); the
  // answer is written after it.
  std::string fail;
  json::Value reply;
  {
    std::lock_guard lk(mu_);
    auto it = runs_.find(page + '\0' + id);
    if (it == runs_.end()) {
      fail = "invalid";
    } else if (!it->second->ended) {
      fail = "running";
    } else if (!it->second->fail_code.empty()) {
      fail = it->second->fail_code;
    } else {
      reply = it->second->reply;
    }
  }
  if (fail == appworker::kNotFound) return Fail("invalid", kNotFoundText);
  if (!fail.empty()) return Fail(fail);
  return OK(reply);
}

std::string Scripts::RunningOf(const std::string& page) {
  std::vector<std::pair<std::string, json::Value>> items;
  {
    std::lock_guard lk(mu_);
    for (const auto& [k, r] : runs_) {
      if (r->page != page || r->ended) continue;
      json::Value v = json::Value::MakeObject();
      v.object().Set("run", r->id);
      v.object().Set("command", r->label);
      std::string at = base::FormatRFC3339Nano(r->started);
      v.object().Set("started", at);
      v.object().Set("pid", r->pid);
      v.object().Set("stdout", r->tails[0]);
      v.object().Set("stderr", r->tails[1]);
      items.emplace_back(at, std::move(v));
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value list = json::Value::MakeArray();
  for (auto& [at, v] : items) list.array().push_back(std::move(v));
  return OK(list);
}

std::vector<RunningItem> Scripts::RunningNow() {
  std::vector<RunningItem> out;
  std::lock_guard lk(mu_);
  for (const auto& [k, r] : runs_)
    if (!r->ended) out.push_back({r->id, r->page_id, r->name, "command", r->label, r->started, r->stop_notice});
  return out;
}

std::vector<pagegrants::Row> Scripts::Grants() const { return grants_->Rows(); }

std::pair<pagegrants::Row, bool> Scripts::GrantOf(const std::string& path) const { return grants_->Get(path); }

void Scripts::Events(const base::Context& ctx, const pagecall::Ref& ref,
                     const std::function<bool(std::string_view line)>& send) {
  tabs_.Serve(ctx, done_, ref.resolved ? ref.path : Canonical(ref.path), kPing, send);
}

void Scripts::Close() {
  std::map<std::string, std::shared_ptr<appworker::PageWorker>> workers;
  bool was_closing;
  {
    std::lock_guard lk(mu_);
    was_closing = closing_;
    closing_ = true;
    workers.swap(workers_);
    for (const auto& [k, r] : runs_)
      if (!r->ended) r->end_as = "quit";
  }
  std::vector<std::thread> closers;
  for (auto& [page, w] : workers) closers.emplace_back([w] { w->Close("quit"); });
  for (std::thread& t : closers) t.join();
  if (was_closing) return;
  {
    std::unique_lock lk(mu_);
    live_cv_.wait_for(lk, std::chrono::seconds(2), [&] { return live_ == 0; });
  }
  done_.Cancel();
}

}  // namespace fernwick::pagecmd
