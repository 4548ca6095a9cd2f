#include "core/agents/tool_agents/run_program.h"

#include <mutex>

namespace fernwick::aitools {

namespace {

// Holds the first 8 MiB and cuts lines for the callback; a partial line
// past 8 MiB is given up.
class LineWriter : public runner::Sink {
 public:
  LineWriter(const std::function<bool(std::string_view)>& line, base::Context run)
      : line_(line), run_(std::move(run)) {}

  void Write(std::string_view bytes) override {
    std::lock_guard lk(mu_);
    if (all_.size() < kHeldOutput) all_.append(bytes.substr(0, kHeldOutput - all_.size()));
    if (!line_) return;
    while (!bytes.empty()) {
      size_t nl = bytes.find('\n');
      if (nl == std::string_view::npos) {
        if (!dropping_) {
          pending_.append(bytes);
          if (pending_.size() > kHeldOutput) {
            pending_.clear();
            dropping_ = true;
          }
        }
        return;
      }
      if (!dropping_) {
        pending_.append(bytes.substr(0, nl));
        Hand(pending_);
      }
      pending_.clear();
      dropping_ = false;
      bytes.remove_prefix(nl + 1);
    }
  }

  void Finish() {
    std::lock_guard lk(mu_);
    if (line_ && !dropping_ && !pending_.empty()) Hand(pending_);
    pending_.clear();
  }

  std::string Held() {
    std::lock_guard lk(mu_);
    return all_;
  }

 private:
  void Hand(std::string_view l) {
    if (stopped_) return;
    if (!line_(l)) {
      stopped_ = true;
      run_.Cancel();
    }
  }

  std::mutex mu_;
  const std::function<bool(std::string_view)>& line_;
  base::Context run_;
  std::string all_, pending_;
  bool dropping_ = false, stopped_ = false;
};

class Capped : public runner::Sink {
 public:
  void Write(std::string_view bytes) override {
    std::lock_guard lk(mu_);
    if (held_.size() < kHeldErrors) held_.append(bytes.substr(0, kHeldErrors - held_.size()));
  }
  std::string Held() {
    std::lock_guard lk(mu_);
    return held_;
  }

 private:
  std::mutex mu_;
  std::string held_;
};

}  // namespace

ProcOutput RunProgram(const base::Context& ctx, const Proc& p) {
  base::Context run = base::WithCancel(ctx);
  LineWriter out(p.line, run);
  Capped err;
  runner::Spec spec{.argv = p.argv, .dir = p.dir, .env = p.env, .stdin_bytes = p.stdin_text, .out = &out, .err = &err};
  auto proc = p.start ? p.start->Start(run, std::move(spec), 0) : runner::Start(run, std::move(spec));
  ProcOutput r;
  if (!proc) {
    run.Cancel();
    r.status = std::unexpected(proc.error());
    return r;
  }
  r.started = true;
  if (p.started) p.started();
  r.status = (*proc)->Wait();
  out.Finish();
  run.Cancel();
  r.out = out.Held();
  r.err = err.Held();
  return r;
}

}  // namespace fernwick::aitools
