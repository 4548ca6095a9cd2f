#include "app/hostclient/host_cli.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/hostclient/environment.h"
#include "lib/base/process.h"
#include "lib/base/utf8.h"

namespace fernwick::app::hostclient {
namespace {

// At most this much of a command's output is kept; the rest is read and dropped.
constexpr size_t kOutputLimit = 65536;
constexpr double kSignalWait = 1;

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

// The first non-empty line of out, trimmed of spaces and tabs.
std::string AnswerLine(std::string_view raw) {
  const std::string out = base::RepairUTF8(raw);
  std::string_view rest = out;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view piece = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (piece.empty()) continue;
    const size_t b = piece.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    const size_t e = piece.find_last_not_of(" \t");
    return std::string(piece.substr(b, e - b + 1));
  }
  return "";
}

// What a command process left: its output and termination status, or why it
// could not start.
struct Ended {
  std::string out;
  int status = -1;
};

// Runs one command process to its end on the calling (worker) thread. It
// sends SIGTERM when term ends, SIGKILL when kill ends, and gives up (the
// process is killed with its group if still running) when abandon ends.
std::optional<base::Result<Ended>> RunCommand(const base::ProcessOptions& o, const base::Context& term,
                                              const base::Context& kill, const base::Context& abandon) {
  auto started = base::Process::Start(o);
  if (!started) return base::Result<Ended>(std::unexpected(started.error()));
  base::Process p = std::move(*started);
  const int exitFd = p.DupExitFd();
  Ended ended;
  bool reaped = false, termSent = false, killSent = false;
  std::vector<char> block(kOutputLimit);
  for (;;) {
    if (abandon.Done()) {
      if (exitFd >= 0) ::close(exitFd);
      return std::nullopt;
    }
    if (!reaped && !termSent && term.Done()) {
      (void)p.Signal(SIGTERM);
      termSent = true;
    }
    if (!reaped && !killSent && kill.Done()) {
      (void)p.Signal(SIGKILL);
      killSent = true;
    }
    if (!reaped) {
      auto e = p.Ended();
      if (!e || *e) {
        auto st = p.Wait();
        ended.status = !st ? -1 : st->signal != 0 ? st->signal : st->code;
        reaped = true;
      }
    }
    if (reaped && p.stdout_fd() < 0) break;
    std::vector<pollfd> fds = {{abandon.DoneFd(), POLLIN, 0}};
    if (p.stdout_fd() >= 0) fds.push_back({p.stdout_fd(), POLLIN, 0});
    if (!reaped && exitFd >= 0) fds.push_back({exitFd, POLLIN, 0});
    if (!reaped && !termSent) fds.push_back({term.DoneFd(), POLLIN, 0});
    if (!reaped && !killSent) fds.push_back({kill.DoneFd(), POLLIN, 0});
    const int n = ::poll(fds.data(), fds.size(), !reaped && exitFd < 0 ? 20 : -1);
    if (n <= 0) continue;
    if (p.stdout_fd() >= 0 && fds[1].revents != 0) {
      ssize_t got = ::read(p.stdout_fd(), block.data(), block.size());
      if (got > 0) {
        const size_t room = kOutputLimit - std::min(kOutputLimit, ended.out.size());
        ended.out.append(block.data(), std::min(room, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        p.CloseStdout();
      }
    }
  }
  if (exitFd >= 0) ::close(exitFd);
  return base::Result<Ended>(std::move(ended));
}

}  // namespace

struct HostCLI::Try {
  std::string commandLine;
  HostCommandDone done;
  base::Context term, kill, abandon;
  bool timedOut = false;
  bool finished = false;
  std::vector<loop::TimerID> timers;
};

HostCLI::HostCLI(loop::Loop& loop, std::string binary, std::map<std::string, std::string> environment)
    : binary(std::move(binary)), environment(std::move(environment)), loop_(loop) {}

HostCLI::~HostCLI() {
  root_.Cancel();
  threads_.Close();
}

void HostCLI::info(HostCommandDone done) { run({"update-info"}, commandLimit, std::move(done)); }
void HostCLI::status(HostCommandDone done) { run({"update-status"}, commandLimit, std::move(done)); }
void HostCLI::confirm(HostCommandDone done) { run({"update-confirm"}, commandLimit, std::move(done)); }

void HostCLI::prepare(const std::string& version, int32_t appPID, bool quit, bool force, HostCommandDone done) {
  std::vector<std::string> args = {"update-prepare", version, std::to_string(appPID), quit ? "quit" : "restart"};
  if (force) args.push_back("force");
  run(std::move(args), prepareLimit, std::move(done));
}

void HostCLI::abort(const std::string& txid, HostCommandDone done) {
  run({"update-abort", txid}, commandLimit, std::move(done));
}

void HostCLI::run(std::vector<std::string> args, double limit, HostCommandDone done) {
  const loop::Time deadline = loop_.Now() + loop::Seconds(startingLimit);
  auto attempt = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakAttempt = attempt;
  *attempt = [this, args, limit, deadline, done = std::move(done), weakAttempt] {
    auto self = weakAttempt.lock();
    once(args, limit, [this, args, deadline, done, self](HostCommandResult r) {
      if (!r || *r != starting) return done(std::move(r));
      if (loop_.Now() < deadline) {
        loop_.PostAfter(loop::Seconds(retryDelay), [alive = std::weak_ptr<int>(alive_), self] {
          if (alive.lock()) (*self)();
        });
        return;
      }
      done(std::unexpected(HostCommandError::stillStarting(JoinArgs(args))));
    });
  };
  (*attempt)();
}

void HostCLI::once(const std::vector<std::string>& args, double limit, HostCommandDone done) {
  auto t = std::make_shared<Try>();
  t->commandLine = JoinArgs(args);
  t->done = std::move(done);
  t->term = base::WithCancel(root_);
  t->kill = base::WithCancel(root_);
  t->abandon = base::WithCancel(root_);

  base::ProcessOptions o;
  o.argv.push_back(binary);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = ChildEnvironment(environment);
  o.in = base::Stdio::kNull;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kNull;

  ++running_;
  auto alive = std::weak_ptr<int>(alive_);
  loop::Loop* loop = &loop_;
  const bool started = threads_.Go([this, t, o, alive, loop] {
    auto ended = RunCommand(o, t->term, t->kill, t->abandon);
    if (!ended) return;  // given up: nobody waits for it
    loop->Post([this, t, alive, ended = *std::move(ended)]() mutable {
      if (!alive.lock() || t->finished) return;
      if (t->timedOut) return finish(t, std::unexpected(HostCommandError::timedOut(t->commandLine)));
      if (!ended) return finish(t, std::unexpected(std::move(ended).error()));
      std::string answer = AnswerLine(ended->out);
      if (answer.empty()) return finish(t, std::unexpected(HostCommandError::noAnswer(t->commandLine, ended->status)));
      finish(t, std::move(answer));
    });
  });
  if (!started) {
    return finish(t, std::unexpected(base::Error(
                         fmt::format("hostclient: more than {} commands at once", kMaxRunning), base::kTooLarge)));
  }
  auto guard = [alive, t](auto f) {
    return [alive, t, f] {
      if (alive.lock() && !t->finished) f();
    };
  };
  t->timers.push_back(loop_.PostAfter(loop::Seconds(limit), guard([t] {
    t->timedOut = true;
    t->term.Cancel();
  })));
  t->timers.push_back(loop_.PostAfter(loop::Seconds(limit + kSignalWait), guard([t] { t->kill.Cancel(); })));
  t->timers.push_back(loop_.PostAfter(loop::Seconds(limit + 2 * kSignalWait), guard([this, t] {
    finish(t, std::unexpected(HostCommandError::timedOut(t->commandLine)));
  })));
}

void HostCLI::finish(const std::shared_ptr<Try>& t, HostCommandResult result) {
  t->finished = true;
  --running_;
  for (auto id : t->timers) loop_.Cancel(id);
  t->abandon.Cancel();
  t->done(std::move(result));
}

}  // namespace fernwick::app::hostclient
