#include "core/served/service_link/link.h"

#include <fmt/format.h>

#include <algorithm>

#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servicelink {

namespace {

base::Error Unavailable() { return base::Error(std::string(kServiceUnavailable), kServiceUnavailable); }

}  // namespace

bool IsServiceUnavailable(const base::Error& e) { return e.code() == kServiceUnavailable; }

std::optional<std::string> ServiceEpochOf(const base::Error& e) {
  constexpr std::string_view kPrefix = "service epoch changed: ";
  if (e.code() != kServiceEpochCode || !std::string_view(e.message()).starts_with(kPrefix)) return std::nullopt;
  return e.message().substr(kPrefix.size());
}

ServiceLink::ServiceLink(std::string self_epoch, UnconfirmedFrame on_unconfirmed)
    : self_epoch_(std::move(self_epoch)), on_unconfirmed_(std::move(on_unconfirmed)) {}

ServiceLink::~ServiceLink() { Close(); }

void ServiceLink::Close() {
  {
    std::lock_guard lk(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  aborts_.Close();
}

bool ServiceLink::WaitStop(std::chrono::milliseconds d) {
  std::unique_lock lk(stop_mu_);
  return stop_cv_.wait_for(lk, d, [this] { return stopping_; });
}

void ServiceLink::SetRoot(const std::string& id, const std::string& base) {
  std::lock_guard lk(mu_);
  roots_[id] = base;
}

void ServiceLink::DropRoot(const std::string& id) {
  std::lock_guard lk(mu_);
  roots_.erase(id);
}

std::optional<std::string> ServiceLink::RootDir(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = roots_.find(id);
  if (it == roots_.end()) return std::nullopt;
  return it->second;
}

void ServiceLink::SetPeer(Peer p) {
  std::lock_guard lk(mu_);
  peer_ = std::move(p);
}

Peer ServiceLink::CurrentPeer() const {
  std::lock_guard lk(mu_);
  return peer_;
}

bool ServiceLink::Attached() const {
  if (detached()) return false;
  std::lock_guard lk(mu_);
  return !peer_.url.empty();
}

base::Status ServiceLink::Call(const base::Context& ctx, std::string_view route, const json::Value& body,
                               json::Value* answer, std::string* wire) {
  const Peer peer = CurrentPeer();
  if (peer.url.empty()) return base::Fail(Unavailable());
  // Consultation requests carry their keys in the order they were set
  // (the common head first); aborts are sorted before they get here. Page
  // text goes as it is: no "<", ">" or "&" written as escapes, which would
  // grow a page by half.
  json::WriteOptions wo = json::GoOptions();
  wo.escape_html = false;
  // Sized first, so pages are written into one buffer that never grows.
  std::string own;
  std::string& text = wire ? *wire : own;
  text.clear();
  text.reserve(json::WrittenSizeHint(body));
  TRY(json::Append(&text, body, wo));
  // The peer is a numeric loopback address (checked when it was set).
  auto url = http::Parse(peer.url);
  if (!url) return base::Fail(Unavailable());
  http::PlainRequest req;
  req.method = "POST";
  req.address = url->Hostname();
  req.port = std::atoi(url->Port().c_str());
  req.target = url->EscapedPath() + std::string(route);
  req.header.Set("Content-Type", "application/json");
  req.header.Set("Authorization", "Bearer " + peer.secret);
  req.header.Set("X-Trial-Epoch", self_epoch_);
  req.header.Set("X-Trial-Peer-Epoch", peer.epoch);
  req.body = text;
  req.context = ctx;
  auto resp = client_.Do(req);
  if (!resp) return base::Fail(Unavailable());
  // The request is sent: its buffer takes the answer.
  std::string* got = &text;
  if (!(*resp)->ReadBodyInto(got, kAnswerLimit)) return base::Fail(Unavailable());
  const int status = (*resp)->status;
  if (status == 409) {
    auto v = json::Read(*got);
    if (v && v->IsObject() && (*v)["error"].IsString() && (*v)["error"].string() == "epoch") {
      const std::string epoch = (*v)["epoch"].IsString() ? (*v)["epoch"].string() : std::string();
      return base::Fail("service epoch changed: " + epoch, kServiceEpochCode);
    }
  }
  if (status == 200) {
    if (!answer) return base::Ok();
    if (got->size() >= kAnswerLimit) return base::Fail(Unavailable());
    auto v = json::Read(*got);
    if (!v) return base::Fail(Unavailable());
    *answer = std::move(*v);
    return base::Ok();
  }
  return base::Fail(fmt::format("service {} answered {}: {}", route, status, base::TrimSpace(*got)));
}

base::Status ServiceLink::Consult(std::string_view route, const json::Value& body, json::Value* answer,
                                  std::string* wire) {
  base::Context ctx = base::WithTimeout(base::Background(), kConsultLimit);
  auto st = Call(ctx, route, body, answer, wire);
  ctx.Cancel();
  return st;
}

void ServiceLink::AbortWith(json::Object body, const std::string& reason) {
  const std::string epoch = CurrentPeer().epoch;
  // An abort's keys go out in alphabetical order.
  std::vector<json::Member> members = body.members();
  std::stable_sort(members.begin(), members.end(),
                   [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  auto shared = std::make_shared<json::Value>(json::Object::Adopt(std::move(members)));
  aborts_.Go([this, shared, reason, epoch] {
    for (;;) {
      if (Consult("/v1/abort", *shared, nullptr) || reason != "settle-failed") return;
      if (WaitStop(std::chrono::seconds(1))) return;
      if (CurrentPeer().epoch != epoch) return;
    }
  });
}

void ServiceLink::AbortStructureSettle(const std::string& consult_id, int completed, const std::vector<int>& copied) {
  json::Value steps = json::Value::MakeArray();
  for (int s : copied) steps.array().push_back(s);
  json::Object body;
  body.Set("consultId", consult_id);
  body.Set("reason", "settle-failed");
  body.Set("structure", true);
  body.Set("completed", completed);
  body.Set("copiedSteps", std::move(steps));
  AbortWith(std::move(body), "settle-failed");
}

void ServiceLink::MarkUnconfirmed(const std::string& path, const std::string& root, const std::string& rel) {
  if (unconfirmed_.Mark(path, root, rel) && on_unconfirmed_) on_unconfirmed_(root, rel);
}

void ServiceLink::SetSyncSink(SyncSink sink) {
  auto next = std::make_shared<const SyncSink>(std::move(sink));
  std::lock_guard lk(sink_mu_);
  sink_ = std::move(next);
}

std::shared_ptr<const SyncSink> ServiceLink::Sink() const {
  std::lock_guard lk(sink_mu_);
  return sink_;
}

}  // namespace fernwick::servicelink
