#include "core/program/cli/wire_serve.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "core/program/cli/helper_frames.h"
#include "core/program/cli/wire_stream.h"
#include "lib/base/filepath.h"

extern char** environ;

namespace fernwick::client {

namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxPending = 65'536;
constexpr size_t kRawQueue = 16;
constexpr auto kStopWait = std::chrono::seconds(8);
constexpr milliseconds kBudget{300'000}, kDescribeBudget{5'000};
constexpr int64_t kResultLimit = 524'288, kDescribeResultLimit = 8'192;

// The refusal of a request over the limit of runs.
std::string RefusedText() { return fmt::format("this handler is already running {} requests", kWireMaxRuns); }

std::string_view FrameType(const helper::Event& e) {
  if (e.kind == "status") return wire::kTypeStatus;
  if (e.kind == "result") return wire::kTypeDone;
  return wire::kTypeError;
}

// The raw run's events on their way to the bus, sent in order by one
// thread; a terminal event's Push returns once it has been sent.
class RawQueue {
 public:
  explicit RawQueue(std::function<void(const helper::Event&)> send)
      : send_(std::move(send)), thread_([this] { Loop(); }) {}
  ~RawQueue() { Close(); }

  void Push(helper::Event e) {
    bool terminal = e.Terminal();
    std::unique_lock lk(mu_);
    space_.wait(lk, [&] { return q_.size() < kRawQueue; });
    uint64_t seq = ++pushed_;
    q_.push_back(std::move(e));
    ready_.notify_all();
    if (terminal) space_.wait(lk, [&] { return sent_ >= seq; });
  }
  // Sends what is queued, then ends the thread.
  void Close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      ready_.wait(lk, [&] { return closed_ || !q_.empty(); });
      if (q_.empty()) return;
      helper::Event e = std::move(q_.front());
      q_.pop_front();
      lk.unlock();
      send_(e);
      lk.lock();
      ++sent_;
      space_.notify_all();
    }
  }

  std::function<void(const helper::Event&)> send_;
  std::mutex mu_;
  std::condition_variable ready_, space_;
  std::deque<helper::Event> q_;
  uint64_t pushed_ = 0, sent_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

void WirePrefixWriter::LineLocked(std::string_view line) {
  // The handler's own lines often carry what a page sent it.
  std::string out = prefix_ + ForTerminal(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), w_);
  std::fflush(w_);
}

void WirePrefixWriter::Write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  size_t scanned = buf_.size();
  buf_.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = buf_.find('\n', scanned)) != std::string::npos; scanned = start) {
    LineLocked(std::string_view(buf_).substr(start, nl - start));
    start = nl + 1;
  }
  buf_.erase(0, start);
  if (buf_.size() > kMaxPending) {
    LineLocked(buf_);
    buf_.clear();
  }
}

void WirePrefixWriter::Flush() {
  std::lock_guard lk(mu_);
  if (buf_.empty()) return;
  LineLocked(buf_);
  buf_.clear();
}

WireServer::WireServer(const WireEnv& env, Options o)
    : env_(env),
      o_(std::move(o)),
      sender_(o_.lookup, env.err),
      refusals_(kWireMaxRuns, [this](const std::string& id) {
        sender_.Send(WireFrameFields{.type = std::string(wire::kTypeError),
                                     .id = id,
                                     .file = o_.lookup.file,
                                     .text = RefusedText()});
      }) {}

WireServer::~WireServer() {
  runs_.Close();
  refusals_.Close();
}

void WireServer::OnFrame(const WireFrame& frame, const std::string& raw) {
  if (frame.type == wire::kTypeRequest || (frame.type == wire::kTypeDescribe && o_.protocol == "jsonl")) {
    Start(frame, raw);
  } else if (frame.type == wire::kTypeCancel) {
    Cancel(frame.id);
  }
}

void WireServer::Say(const std::string& id, std::string_view text) {
  fmt::print(env_.err, "[{}] {}\n", ForTerminal(WireShortID(id)), ForTerminal(text));
}

void WireServer::Start(const WireFrame& frame, const std::string& raw) {
  if (frame.id.empty()) return;
  const std::string& id = frame.id;
  base::Context ctx = base::WithCancel(env_.ctx);
  if (o_.protocol == "jsonl") {
    ctx = base::WithTimeout(ctx, frame.type == wire::kTypeDescribe ? kDescribeBudget : kBudget);
  }
  std::unique_lock lk(mu_);
  if (live_.contains(id)) {
    lk.unlock();
    ctx.Cancel();
    Say(id, "already running; ignoring the repeat");
    return;
  }
  if (live_.size() < static_cast<size_t>(kWireMaxRuns)) {
    live_.emplace(id, ctx);
    wg_.Add(1);
    std::string type = frame.type;
    bool started = runs_.Go([this, ctx, raw, id, type] {
      if (o_.protocol == "jsonl") {
        RunStructured(ctx, raw, id, type);
      } else {
        RunRaw(ctx, raw, id);
      }
      Finish(id);
    });
    if (started) return;
    live_.erase(id);
    wg_.Done();
  }
  lk.unlock();
  ctx.Cancel();
  refusals_.Refuse(id);
  Say(id, "refused: " + RefusedText());
}

void WireServer::Cancel(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = live_.find(id);
  if (it == live_.end()) return;
  fmt::print(env_.err, "[wire] cancelling {}\n", ForTerminal(id));
  it->second.Cancel();
}

void WireServer::Finish(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    if (auto it = live_.find(id); it != live_.end()) {
      it->second.Cancel();
      live_.erase(it);
    }
  }
  wg_.Done();
}

std::vector<std::string> WireServer::RunEnv(const std::string& id) const {
  // The two wire variables replace inherited ones: with both entries in
  // the environment, getenv would read the inherited (first) one.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("FERNWICK_WIRE_FILE=") || kv.starts_with("FERNWICK_WIRE_ID=")) continue;
    env.emplace_back(kv);
  }
  env.push_back("FERNWICK_WIRE_FILE=" + o_.lookup.file);
  env.push_back("FERNWICK_WIRE_ID=" + id);
  return env;
}

void WireServer::RunRaw(const base::Context& ctx, const std::string& raw, const std::string& id) {
  const std::string& file = o_.lookup.file;
  sender_.Send(WireFrameFields{.type = std::string(wire::kTypeAck), .id = id, .file = file});
  WirePrefixWriter errors(env_.err, id);
  RawQueue queue([&](const helper::Event& e) {
    sender_.Send(WireFrameFields{.type = std::string(FrameType(e)), .id = id, .file = file, .text = e.text});
  });
  helper::RunRequest req;
  req.argv = o_.cmd;
  req.env = RunEnv(id);
  req.stdin_bytes = raw;
  req.stderr_writer = &errors;
  helper::Run(ctx, [&](helper::Event e) { queue.Push(std::move(e)); }, req);
  queue.Close();
}

void WireServer::RunStructured(const base::Context& ctx, const std::string& raw, const std::string& id,
                               const std::string& type) {
  const std::string& file = o_.lookup.file;
  bool describe = type == wire::kTypeDescribe;
  milliseconds budget = describe ? kDescribeBudget : kBudget;
  int64_t limit = describe ? kDescribeResultLimit : kResultLimit;
  auto ack = sender_.SendStructured(WireFrameFields{
      .type = std::string(wire::kTypeAck),
      .id = id,
      .file = file,
      .payload = fmt::format(R"({{"mode":"jsonl","budgetMs":{}}})", budget.count())});
  if (!ack) fmt::print(env_.err, "[wire] cannot encode wire/ack: {}\n", ForTerminal(ack.error().message()));

  auto send_event = [&](const helper::Event& e) {
    auto frame = EncodeHelperEventFrame(id, file, limit, e);
    if (!frame) {
      fmt::print(env_.err, "[wire] cannot encode helper outcome for {}: {}\n", ForTerminal(WireShortID(id)),
                 ForTerminal(frame.error().message()));
      return;
    }
    sender_.SendBody(*frame, std::string(FrameType(e)), id);
  };
  auto stamped = StampHelperProtocol(raw);
  if (!stamped) {
    send_event(helper::HostError("cannot prepare the helper request", helper::kBadOutput,
                                 helper::FailureDetails("request", stamped.error().message())));
    return;
  }
  WirePrefixWriter errors(env_.err, id);
  HelperEventQueue queue(send_event);
  helper::RunRequest req;
  req.argv = o_.cmd;
  req.dir = base::filepath::Dir(file);
  req.env = RunEnv(id);
  req.timeout = budget;
  req.structured = true;
  req.stdin_bytes = std::move(*stamped);
  req.stderr_writer = &errors;
  req.result_limit = limit;
  helper::Run(ctx, [&](helper::Event e) { queue.Emit(std::move(e)); }, req);
}

bool WireServer::StopAll() {
  std::vector<base::Context> running;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, ctx] : live_) running.push_back(ctx);
  }
  for (auto& ctx : running) ctx.Cancel();
  if (wg_.WaitFor(kStopWait)) return true;
  fmt::print(env_.err, "[wire] a handler did not exit in time; leaving it running\n");
  return false;
}

}  // namespace fernwick::client
