#include "core/sync/service_program/line_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::servicerun {

namespace {

constexpr size_t kQueuedLines = 128;
constexpr size_t kTailLines = 20;
constexpr size_t kMaxLine = 1 << 20;
constexpr std::string_view kReadyPrefix = "READY ";
constexpr auto kStopSlice = std::chrono::milliseconds(100);

json::Value RootValue(const Root& r) {
  return json::Value::MakeObject().Set("id", r.id).Set("path", r.path).Set("url", r.url);
}

std::string Compact(const json::Value& v) {
  auto text = json::Write(v);
  return text ? *text : std::string("{}");
}

base::Result<Ready> ParseReady(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return std::unexpected(v.error());
  if (v->kind() != json::Kind::kObject) return base::Fail("json: READY is not an object");
  Ready r;
  if (const json::Value* u = v->Find("url")) r.url = std::string(TRY(u->AsString()));
  if (const json::Value* e = v->Find("epoch")) r.epoch = std::string(TRY(e->AsString()));
  if (const json::Value* p = v->Find("pid")) r.pid = TRY(p->AsInt());
  return r;
}

// Reads fd as lines (a line feed ends one, a carriage return before it is
// dropped) and hands each to take; ends at the end of the stream, a read
// error or a line over kMaxLine.
template <typename Take>
void ReadLines(int fd, Take take) {
  std::string buf;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(buf.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      take(std::string(line));
    }
    buf.erase(0, start);
    if (buf.size() > kMaxLine) break;
  }
  if (!buf.empty() && buf.size() <= kMaxLine) take(std::move(buf));
  ::close(fd);
}

}  // namespace

std::string RootText(const Root& r) { return Compact(RootValue(r)); }

std::string HostLineText(const HostLine& h) {
  json::Value roots = json::Value::MakeArray();
  for (const Root& r : h.roots) roots.array().push_back(RootValue(r));
  json::Value host = json::Value::MakeObject()
                         .Set("url", h.url)
                         .Set("secret", h.secret)
                         .Set("epoch", h.epoch)
                         .Set("roots", std::move(roots));
  return Compact(json::Value::MakeObject().Set("host", std::move(host)));
}

std::string SyncKeyLineText(const std::string& server_url, const std::string& key) {
  json::Value sync = json::Value::MakeObject().Set("v", 1);
  if (!server_url.empty()) sync.Set("serverUrl", server_url);
  sync.Set("key", key);
  return Compact(json::Value::MakeObject().Set("sync", std::move(sync)));
}

std::string ClearSyncKeyLineText() {
  return Compact(json::Value::MakeObject().Set("sync", json::Value::MakeObject().Set("v", 1).Set("key", json::Value())));
}

std::vector<std::string> CommandFromEnv() {
  const char* v = std::getenv("FERNWICK_SERVICE_CMD");
  if (v == nullptr) return {};
  return base::Fields(v);
}

std::string DurationText(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string s = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "s";
}

base::Result<LineProcess::Started> LineProcess::Start(const StartOptions& o) {
  if (o.command.empty()) return base::Fail("spawn: no service command");
  if (!o.data_dir.empty()) (void)base::MkdirAll(o.data_dir, 0700);
  base::ProcessOptions po;
  po.argv = o.command;
  po.argv.push_back("--data-dir");
  po.argv.push_back(o.data_dir);
  po.in = base::Stdio::kPipe;
  po.out = base::Stdio::kPipe;
  po.err = base::Stdio::kPipe;
  auto proc = base::Process::Start(po);
  if (!proc) return base::Fail("spawn: " + proc.error().message());

  std::unique_ptr<LineProcess> p(new LineProcess());
  p->log_ = o.log;
  p->proc_ = std::move(*proc);
  p->pid_ = p->proc_.pid();
  // The readers own their descriptors: copies taken before the Process's own
  // are closed, so that only the readers close them.
  int out_fd = ::fcntl(p->proc_.stdout_fd(), F_DUPFD_CLOEXEC, 3);
  int err_fd = ::fcntl(p->proc_.stderr_fd(), F_DUPFD_CLOEXEC, 3);
  p->proc_.CloseStdout();
  p->proc_.CloseStderr();
  if (out_fd < 0 || err_fd < 0) {
    const int err = errno;
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    p->Kill();
    return std::unexpected(base::Error::FromErrno("spawn: stdout pipe", err));
  }
  p->out_reader_ = std::thread([raw = p.get(), out_fd] { raw->ReadStdout(out_fd); });
  p->err_reader_ = std::thread([raw = p.get(), err_fd] { raw->ReadStderr(err_fd); });
  p->waiter_ = std::thread([raw = p.get()] { raw->AwaitExit(); });

  std::string boot = Compact(json::Value::MakeObject().Set("v", 1).Set("secret", o.secret));
  if (auto st = p->WriteLine(boot); !st) {
    p->Kill();
    return base::Fail(fmt::format("spawn: writing the bootstrap line: {}; {}", st.error().message(), p->StderrText()));
  }

  const auto deadline = std::chrono::steady_clock::now() + o.limit;
  for (;;) {
    std::string line;
    {
      std::unique_lock lk(p->mu_);
      auto ready = [&] { return !p->lines_.empty() || p->out_done_ || p->done_; };
      bool woke = false;
      bool stopped = false;
      // Waits in slices so that a stop asked for meanwhile is seen.
      while (!(woke = p->cv_.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() + kStopSlice), ready))) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        lk.unlock();
        stopped = o.stop && o.stop();
        lk.lock();
        if (stopped) break;
      }
      if (stopped && !woke) {
        lk.unlock();
        p->Kill();
        return base::Fail(fmt::format("spawn: context canceled; {}", p->StderrText()));
      }
      if (!woke) {
        lk.unlock();
        p->Kill();
        return base::Fail(fmt::format("spawn: timeout: the service printed no READY line within {}; {}",
                                      DurationText(o.limit), p->StderrText()));
      }
      if (p->lines_.empty()) {
        lk.unlock();
        base::Error died = p->Died("READY");
        p->Kill();
        return std::unexpected(died);
      }
      line = std::move(p->lines_.front());
      p->lines_.pop_front();
    }
    if (line.size() > kReadyPrefix.size() && line.starts_with(kReadyPrefix)) {
      auto ready = ParseReady(base::TrimSpace(std::string_view(line).substr(kReadyPrefix.size())));
      if (!ready) {
        p->Kill();
        return base::Fail(fmt::format("spawn: malformed READY line {}: {}; {}", base::Quote(line),
                                      ready.error().message(), p->StderrText()));
      }
      return Started{std::move(p), std::move(*ready)};
    }
    p->Log("stdout: " + line);
  }
}

LineProcess::~LineProcess() {
  Kill();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (waiter_.joinable()) waiter_.join();
}

void LineProcess::Log(std::string_view line) {
  std::lock_guard lk(log_mu_);
  if (log_) log_(line);
}

base::Status LineProcess::WriteLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::lock_guard lk(write_mu_);
  return proc_.WriteStdin(line);
}

void LineProcess::ReadStdout(int fd) {
  ReadLines(fd, [this](std::string line) {
    {
      std::lock_guard lk(mu_);
      if (lines_.size() < kQueuedLines) {
        lines_.push_back(std::move(line));
        cv_.notify_all();
        return;
      }
    }
    Log("stdout: " + line);
  });
  std::lock_guard lk(mu_);
  out_done_ = true;
  cv_.notify_all();
}

void LineProcess::ReadStderr(int fd) {
  ReadLines(fd, [this](std::string line) {
    {
      std::lock_guard lk(mu_);
      tail_.push_back(line);
      if (tail_.size() > kTailLines) tail_.pop_front();
    }
    Log(line);
  });
  std::lock_guard lk(mu_);
  err_done_ = true;
  cv_.notify_all();
}

void LineProcess::AwaitExit() {
  // Waits without reaping, so that Kill (under mu_) never signals a process
  // id that was already given back to the system.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lk(mu_);
  auto st = proc_.Wait();
  code_ = st ? st->code : -1;
  done_ = true;
  cv_.notify_all();
}

base::Result<std::string> LineProcess::Exchange(std::string_view name, std::string_view what,
                                                std::string_view text,
                                                std::initializer_list<std::string_view> answers,
                                                std::chrono::milliseconds limit) {
  std::lock_guard ex(exchange_mu_);
  std::string expected;
  for (std::string_view a : answers) {
    if (!expected.empty()) expected += " or ";
    expected += a;
  }
  if (auto st = WriteLine(text); !st) {
    return base::Fail(fmt::format("{}: writing {}: {}; {}", name, what, st.error().message(), StderrText()));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string line;
    {
      std::unique_lock lk(mu_);
      if (!cv_.wait_until(lk, deadline, [&] { return !lines_.empty() || out_done_ || done_; })) {
        lk.unlock();
        return base::Fail(fmt::format("{}: timeout: the service printed no {} line within {}; {}", name, expected,
                                      DurationText(limit), StderrText()));
      }
      if (lines_.empty()) {
        lk.unlock();
        return std::unexpected(Died(expected));
      }
      line = std::move(lines_.front());
      lines_.pop_front();
    }
    const std::string trimmed(base::TrimSpace(line));
    for (std::string_view a : answers) {
      if (trimmed == a) return std::string(a);
    }
    Log("stdout: " + line);
  }
}

base::Status LineProcess::Attach(const HostLine& h, std::chrono::milliseconds limit) {
  TRY(Exchange("attach", "the host line", HostLineText(h), {"ATTACHED"}, limit));
  return base::Ok();
}

base::Status LineProcess::SendSyncKey(const std::string& server_url, const std::string& key,
                                      std::chrono::milliseconds limit) {
  auto answer = TRY(Exchange("sync key", "the sync key line", SyncKeyLineText(server_url, key),
                             {"SYNC KEY HELD", "SYNC KEY REFUSED"}, limit));
  if (answer == "SYNC KEY REFUSED") return base::Fail("the service refused the sync key line");
  return base::Ok();
}

base::Status LineProcess::ClearSyncKey(std::chrono::milliseconds limit) {
  TRY(Exchange("sync key", "the sync key line", ClearSyncKeyLineText(), {"SYNC KEY CLEARED"}, limit));
  return base::Ok();
}

base::Error LineProcess::Died(std::string_view expected) {
  std::unique_lock lk(mu_);
  cv_.wait_for(lk, std::chrono::seconds(5), [&] { return done_; });
  cv_.wait_for(lk, std::chrono::seconds(2), [&] { return err_done_; });
  lk.unlock();
  return base::Error(
      fmt::format("spawn: the service exited before {} (exit {}); {}", expected, ExitCode(), StderrText()));
}

void LineProcess::Close(std::chrono::milliseconds limit) {
  {
    std::lock_guard lk(write_mu_);
    proc_.CloseStdin();
  }
  if (!WaitDone(limit)) Kill();
  // The last standard error lines come with the end of that stream.
  std::unique_lock lk(mu_);
  cv_.wait_for(lk, std::chrono::seconds(2), [&] { return err_done_; });
}

void LineProcess::Kill() {
  {
    std::lock_guard lk(mu_);
    if (!done_ && pid_ > 0) (void)proc_.KillGroup(SIGKILL);
  }
  if (waiter_.joinable()) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return done_; });
  }
}

bool LineProcess::WaitDone(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [&] { return done_; });
}

bool LineProcess::Done() const {
  std::lock_guard lk(mu_);
  return done_;
}

int LineProcess::ExitCode() const {
  std::lock_guard lk(mu_);
  return code_;
}

std::string LineProcess::StderrText() const {
  std::lock_guard lk(mu_);
  if (tail_.empty()) return "no stderr output";
  std::string out = "stderr: ";
  for (size_t i = 0; i < tail_.size(); ++i) {
    if (i > 0) out += " | ";
    out += tail_[i];
  }
  return out;
}

}  // namespace fernwick::servicerun
