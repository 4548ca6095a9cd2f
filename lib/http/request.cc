#include "lib/http/request.h"

namespace http {
namespace {

// A LimitReader that keeps its source alive.
class OwningLimitReader : public Reader {
 public:
  OwningLimitReader(std::shared_ptr<Reader> src, int64_t limit, std::function<void()> on_overflow)
      : src_(std::move(src)), limit_(*src_, limit, std::move(on_overflow)) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return limit_.Read(buf, n); }
  size_t SizeHint() const override { return limit_.SizeHint(); }

 private:
  std::shared_ptr<Reader> src_;
  LimitReader limit_;
};

}  // namespace

Request::Request()
    : body_(std::make_shared<StringReader>("")),
      overflowed_(std::make_shared<bool>(false)),
      conn_(std::make_shared<ConnInfo>()) {}

Request::Request(std::shared_ptr<Reader> body, std::shared_ptr<const ConnInfo> conn)
    : body_(std::move(body)), overflowed_(std::make_shared<bool>(false)), conn_(std::move(conn)) {}

Request Request::Make(std::string_view method, std::string_view target, std::string body) {
  Request r;
  r.method = std::string(method);
  r.target = std::string(target);
  if (auto u = ParseRequestURI(target)) r.url = std::move(*u);
  r.host = r.url.host;
  r.content_length = static_cast<int64_t>(body.size());
  r.body_ = std::make_shared<StringReader>(std::move(body));
  return r;
}

const Values& Request::query() const {
  if (!query_) query_ = std::make_shared<Values>(ParseQueryLoose(url.raw_query));
  return *query_;
}

void Request::LimitBody(int64_t limit) {
  auto flag = overflowed_;
  body_ = std::make_shared<OwningLimitReader>(body_, limit, [flag] { *flag = true; });
}

void Request::SetBody(std::shared_ptr<Reader> body) { body_ = std::move(body); }

std::string Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : path_values_)
    if (k == name) return v;
  return {};
}

void Request::SetPathValue(std::string_view name, std::string_view value) {
  for (auto& [k, v] : path_values_) {
    if (k == name) {
      v = std::string(value);
      return;
    }
  }
  path_values_.emplace_back(std::string(name), std::string(value));
}

const base::Context& RequestContext::Get() const {
  if (scope_ != nullptr) [[unlikely]]
    scope_->ApplyOnce();
  return ctx_;
}

void RequestContext::Set(base::Context ctx) {
  // A scope whose child was never made has nothing to hang on ctx: its end
  // brings back the context it began with, as for any other.
  scope_ = nullptr;
  ctx_ = std::move(ctx);
}

StopScope::StopScope(Request& r, const base::Context& stop) : r_(r), stop_(stop) {
  before_ = r_.ctx_.Get();  // an enclosing scope's stop is applied first
  r_.ctx_.scope_ = this;
}

void StopScope::ApplyOnce() {
  if (applied_.load(std::memory_order_acquire)) return;
  std::lock_guard lk(apply_mu_);
  if (!applied_.load(std::memory_order_relaxed)) Apply();
}

void StopScope::Apply() {
  child_ = base::WithCancel(before_);
  hook_ = stop_.OnDone([c = child_] { c.Cancel(); });
  r_.ctx_.ctx_ = child_;
  applied_.store(true, std::memory_order_release);
}

StopScope::~StopScope() {
  if (applied_.load(std::memory_order_acquire)) {
    stop_.RemoveOnDone(hook_);
    child_.Cancel();
  }
  r_.ctx_.scope_ = nullptr;
  r_.ctx_.ctx_ = std::move(before_);
}

bool StopScope::Done() const {
  if (before_.Done() || stop_.Done()) return true;
  return applied_.load(std::memory_order_acquire) && child_.Done();
}

}  // namespace http
