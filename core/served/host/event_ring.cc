#include "core/served/host/event_ring.h"

#include <fmt/format.h>

#include <charconv>

#include "lib/base/random_bytes.h"

namespace fernwick::servedhost {
namespace {

constexpr std::string_view kEmptyFrame = "{}";

bool WriteFrame(http::ResponseWriter& w, std::string_view body) {
  if (!w.Write(body)) return false;
  return w.Write("\n").has_value();
}

}  // namespace

size_t OpAnswer::size() const {
  size_t n = 0;
  for (const auto& p : pieces) n += p ? p->size() : 0;
  return n;
}

std::string OpAnswer::Text() const {
  std::string out;
  out.reserve(size());
  for (const auto& p : pieces)
    if (p) out += *p;
  return out;
}

bool OpAnswer::WriteTo(http::ResponseWriter& w) const {
  for (const auto& p : pieces)
    if (p && !p->empty() && !w.Write(*p)) return false;
  return true;
}

std::string ControlRandomHex(size_t n) {
  // The source aborts rather than fail, so the time fallback is never needed.
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : base::RandomBytes(n)) out += fmt::format("{:02x}", c);
  return out;
}

EventRing::EventRing() : EventRing(Options{}) {}

EventRing::EventRing(Options o) : opts_(std::move(o)) {
  epoch_ = opts_.epoch.empty() ? ControlRandomHex(8) : opts_.epoch;
  if (opts_.max_frames == 0) opts_.max_frames = 1;
}

SysTime EventRing::Now() const { return opts_.now ? opts_.now() : std::chrono::system_clock::now(); }

std::string EventRing::CursorLocked(uint64_t seq) const { return fmt::format("{}:{}", epoch_, seq); }

std::string EventRing::GapLocked() const {
  servedfront::OrderedObject gap = {{"type", "gap"}, {"cursor", CursorLocked(seq_)}};
  return servedfront::JsonStringify(gap).value_or(std::string(kEmptyFrame));
}

std::string EventRing::Append(const Builder& build) {
  std::string cursor;
  {
    std::lock_guard lk(mu_);
    seq_++;
    cursor = CursorLocked(seq_);
    std::string body = servedfront::JsonStringify(build(cursor)).value_or(std::string(kEmptyFrame));
    bytes_ += body.size();
    frames_.push_back(Frame{seq_, std::move(body)});
    // Oldest first, by count and by bytes; the newest frame always stays.
    while (frames_.size() > 1 && (frames_.size() > opts_.max_frames || bytes_ > opts_.max_bytes)) {
      bytes_ -= frames_.front().body.size();
      frames_.pop_front();
    }
    generation_++;
  }
  cv_.notify_all();
  return cursor;
}

std::string EventRing::RecordCommit(const std::string& op_id, const std::string& root, const std::string& kind,
                                    const std::string& rel, const std::string& outcome, const std::string& checksum) {
  std::string cursor = Append([&](const std::string& c) {
    return servedfront::OrderedObject{
        {"type", "commit"},   {"root", root},
        {"kind", kind},       {"rel", rel},
        {"outcome", outcome}, {"checksum", checksum.empty() ? json::Value() : json::Value(checksum)},
        {"opId", op_id},      {"cursor", c}};
  });
  FinishOp(op_id, outcome, checksum, cursor);
  return cursor;
}

std::string EventRing::AppendChange(const std::string& root, const std::string& event, const std::string& rel) {
  return Append([&](const std::string& c) {
    return servedfront::OrderedObject{
        {"type", "change"}, {"root", root}, {"event", event}, {"rel", rel}, {"cursor", c}};
  });
}

std::string EventRing::AppendNotice(const std::string& root, const std::string& rel, json::Value payload) {
  return Append([&](const std::string& c) {
    return servedfront::OrderedObject{
        {"type", "notice"}, {"root", root}, {"rel", rel}, {"payload", std::move(payload)}, {"cursor", c}};
  });
}

void EventRing::EraseOpLocked(std::map<std::string, OpRecord, std::less<>>::iterator it) {
  if (it->second.answer) answer_bytes_ -= it->second.answer->size();
  ops_.erase(it);
}

void EventRing::PruneOpsLocked(SysTime now) {
  while (op_order_.size() > kRingOps) {
    if (auto it = ops_.find(op_order_.front()); it != ops_.end()) EraseOpLocked(it);
    op_order_.pop_front();
  }
  while (!op_order_.empty()) {
    auto it = ops_.find(op_order_.front());
    if (it != ops_.end() && now - it->second.at <= kOpLifetime) break;
    if (it != ops_.end()) EraseOpLocked(it);
    op_order_.pop_front();
  }
}

void EventRing::TrimAnswersLocked() {
  // Oldest first; the newest answer always stays. Entries whose record
  // went, or holds a later answer, only leave the order.
  while (answer_order_.size() > 1 && (answer_bytes_ > opts_.max_answer_bytes || answer_order_.size() > 2 * kRingOps)) {
    const auto& [id, kept] = answer_order_.front();
    // (Held weakly: an answer let go of is never taken for a later one
    // that happens to stand at its address.)
    if (auto it = ops_.find(id); it != ops_.end() && it->second.answer && it->second.answer == kept.lock()) {
      answer_bytes_ -= it->second.answer->size();
      it->second.answer.reset();
    }
    answer_order_.pop_front();
  }
}

void EventRing::BeginOp(const std::string& id) { FinishOp(id, "running", "", ""); }

bool EventRing::ClaimOp(const std::string& id) {
  std::lock_guard lk(mu_);
  const SysTime now = Now();
  PruneOpsLocked(now);
  if (id.empty() || ops_.contains(id)) return false;
  op_order_.push_back(id);
  ops_[id] = OpRecord{"running", "", "", nullptr, now};
  return true;
}

void EventRing::FinishOp(const std::string& id, const std::string& state, const std::string& checksum,
                         const std::string& cursor) {
  std::lock_guard lk(mu_);
  const SysTime now = Now();
  PruneOpsLocked(now);
  if (id.empty()) return;
  auto it = ops_.find(id);
  std::shared_ptr<const OpAnswer> answer;
  if (it == ops_.end()) {
    op_order_.push_back(id);
  } else {
    answer = std::move(it->second.answer);
  }
  ops_[id] = OpRecord{state, checksum, cursor, std::move(answer), now};
}

void EventRing::RecordOpAnswer(const std::string& id, std::shared_ptr<const OpAnswer> answer) {
  std::lock_guard lk(mu_);
  if (id.empty()) return;
  auto it = ops_.find(id);
  if (it == ops_.end()) return;
  if (it->second.answer) answer_bytes_ -= it->second.answer->size();
  it->second.answer = std::move(answer);
  if (!it->second.answer) return;
  answer_bytes_ += it->second.answer->size();
  answer_order_.emplace_back(id, it->second.answer);
  TrimAnswersLocked();
}

std::optional<OpRecord> EventRing::LookupOp(const std::string& id) const {
  std::lock_guard lk(mu_);
  if (auto it = ops_.find(id); it != ops_.end()) return it->second;
  return std::nullopt;
}

std::string EventRing::CurrentCursor() const {
  std::lock_guard lk(mu_);
  return CursorLocked(seq_);
}

size_t EventRing::held_frames() const {
  std::lock_guard lk(mu_);
  return frames_.size();
}

size_t EventRing::held_bytes() const {
  std::lock_guard lk(mu_);
  return bytes_;
}

size_t EventRing::held_answer_bytes() const {
  std::lock_guard lk(mu_);
  return answer_bytes_;
}

EventRing::Backlog EventRing::BacklogFor(std::string_view since) const {
  std::lock_guard lk(mu_);
  Backlog b;
  b.next = seq_ + 1;
  if (since.empty()) return b;
  auto all = [&] {
    for (const Frame& f : frames_) b.frames.push_back(f.body);
  };
  const size_t colon = since.find(':');
  uint64_t n = 0;
  bool numeric = false;
  if (colon != std::string_view::npos) {
    std::string_view num = since.substr(colon + 1);
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
    numeric = !num.empty() && ec == std::errc() && p == num.data() + num.size();
  }
  if (!numeric || since.substr(0, colon) != epoch_) {
    b.gap = GapLocked();
    all();
    return b;
  }
  if (n >= seq_) {
    b.next = n + 1;
    return b;
  }
  for (const Frame& f : frames_)
    if (f.seq > n) b.frames.push_back(f.body);
  if (!frames_.empty() && n + 1 < frames_.front().seq) b.gap = GapLocked();
  return b;
}

void EventRing::ServeEvents(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Content-Type", "application/x-ndjson");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  if (!w.Flush()) return;
  Backlog b = BacklogFor(r.QueryValue("since"));
  if (!b.gap.empty() && !WriteFrame(w, b.gap)) return;
  for (const std::string& f : b.frames)
    if (!WriteFrame(w, f)) return;
  if (!w.Flush()) return;

  const base::Context& ctx = r.context();
  const uint64_t wake = ctx.OnDone([this] {
    { std::lock_guard lk(mu_); }
    cv_.notify_all();
  });
  uint64_t next = b.next;
  auto keepalive_at = std::chrono::steady_clock::now() + opts_.keepalive;
  while (!ctx.Done()) {
    std::vector<std::string> out;
    std::string gap;
    {
      std::unique_lock lk(mu_);
      // Frames this stream had not sent yet were dropped: say so first.
      if (!frames_.empty() && next < frames_.front().seq) gap = GapLocked();
      for (const Frame& f : frames_) {
        if (f.seq < next) continue;
        out.push_back(f.body);
        next = f.seq + 1;
      }
      if (out.empty() && gap.empty()) {
        const uint64_t seen = generation_;
        cv_.wait_until(lk, keepalive_at, [&] { return generation_ != seen || ctx.Done(); });
        if (generation_ == seen && !ctx.Done() && std::chrono::steady_clock::now() >= keepalive_at) {
          lk.unlock();
          if (!WriteFrame(w, kEmptyFrame) || !w.Flush()) break;
          keepalive_at = std::chrono::steady_clock::now() + opts_.keepalive;
        }
        continue;
      }
    }
    if (!gap.empty() && !WriteFrame(w, gap)) break;
    bool ok = true;
    for (const std::string& f : out)
      if (!(ok = WriteFrame(w, f))) break;
    if (!ok || !w.Flush()) break;
  }
  ctx.RemoveOnDone(wake);
}

}  // namespace fernwick::servedhost
