#include "core/agents/ai_edit/child.h"

#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/process.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::aiedit {

namespace {

class FnSink final : public runner::Sink {
 public:
  FnSink(std::function<bool(std::string_view)> fn, base::Context stop, bool* stopped)
      : fn_(std::move(fn)), stop_(std::move(stop)), stopped_(stopped) {}
  void Write(std::string_view bytes) override {
    if (*stopped_) return;
    if (!fn_(bytes)) {
      *stopped_ = true;
      stop_.Cancel();
    }
  }

 private:
  std::function<bool(std::string_view)> fn_;
  base::Context stop_;
  bool* stopped_;
};

class TailSink final : public runner::Sink {
 public:
  explicit TailSink(TailBuffer* t) : t_(t) {}
  void Write(std::string_view bytes) override { t_->Write(bytes); }

 private:
  TailBuffer* t_;
};

}  // namespace

void TailBuffer::Write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  if (bytes.size() >= kTailLimit) {
    data_.assign(bytes.substr(bytes.size() - kTailLimit));
    return;
  }
  data_.append(bytes);
  if (data_.size() > kTailLimit) data_.erase(0, data_.size() - kTailLimit);
}

std::string TailBuffer::String() const {
  std::lock_guard lk(mu_);
  return std::string(base::TrimSpace(data_));
}

base::Result<ChildEnd> RunChild(const base::Context& ctx, ChildSpec spec) {
  base::Context run = base::WithCancel(ctx);
  TailBuffer tail;
  TailSink err(&tail);
  bool stopped = false;  // written and read on the runner's thread, read after Wait
  std::optional<FnSink> out;
  if (spec.out) out.emplace(std::move(spec.out), run, &stopped);
  runner::Spec rs;
  rs.argv = std::move(spec.argv);
  rs.dir = std::move(spec.dir);
  rs.env = std::move(spec.env);
  rs.stdin_bytes = std::move(spec.input);
  rs.out = out ? &*out : nullptr;
  rs.err = &err;
  auto proc = runner::Start(run, std::move(rs));
  if (!proc) {
    run.Cancel();
    return base::Fail(MakeError(kEngineFailed, proc.error().message()));
  }
  (void)(*proc)->Wait();
  ChildEnd end{(*proc)->ExitCode(), tail.String(), stopped};
  proc->reset();
  run.Cancel();
  if (ctx.Done()) return base::Fail(ctx.Err().error());
  return end;
}

base::Result<RunFolder> RunFolder::Make(std::string_view prefix) {
  auto dir = base::MakeTempDir(prefix);
  if (!dir) return base::Fail(MakeError(kEngineFailed, dir.error().message()));
  return RunFolder(std::move(*dir));
}

RunFolder::~RunFolder() {
  if (!path_.empty()) (void)base::RemoveAll(path_);
}

bool LineReader::Feed(std::string_view bytes) {
  if (over_) return false;
  if (total_ + bytes.size() > kMaxReply) {
    over_ = true;
    return false;
  }
  total_ += bytes.size();
  size_t from = 0;
  if (!partial_.empty()) {
    size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      partial_.append(bytes);
      return true;
    }
    partial_.append(bytes.substr(0, nl));
    line_(partial_);
    partial_.clear();
    from = nl + 1;
  }
  for (;;) {
    size_t nl = bytes.find('\n', from);
    if (nl == std::string_view::npos) break;
    line_(bytes.substr(from, nl - from));
    from = nl + 1;
  }
  partial_.append(bytes.substr(from));
  return true;
}

void LineReader::Finish() {
  if (over_ || partial_.empty()) return;
  line_(partial_);
  partial_.clear();
}

}  // namespace fernwick::aiedit
