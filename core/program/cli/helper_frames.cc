#include "core/program/cli/helper_frames.h"

#include <map>

#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

namespace fernwick::client {

namespace {

void Member(std::string* out, std::string_view key, std::string_view raw_value) {
  if (out->size() > 1) *out += ',';
  json::AppendQuoted(out, key, json::Style::kGo, false);
  *out += ':';
  *out += raw_value;
}

base::Result<std::string> Frame(std::string_view id, std::string_view file, const helper::Event& e) {
  std::string type, payload;
  if (e.kind == "error") {
    type = "wire/error";
    payload = "{";
    Member(&payload, "source", json::Quoted(e.source));
    Member(&payload, "code", json::Quoted(e.code));
    if (!e.details.empty()) Member(&payload, "details", TRY(json::Compact(e.details)));
    payload += '}';
  } else if (e.kind == "result") {
    if (e.value.empty()) return base::Fail("structured result has no value");
    type = "wire/done";
    payload = TRY(json::Compact(e.value));
  } else if (e.kind == "status") {
    type = "wire/status";
    if (!e.progress.empty()) payload = R"({"progress":)" + TRY(json::Compact(e.progress)) + "}";
  } else {
    return base::Fail(fmt::format("unknown helper event kind {:?}", e.kind));
  }
  std::string out = "{";
  Member(&out, "type", json::Quoted(type));
  Member(&out, "id", json::Quoted(id));
  if (!file.empty()) Member(&out, "file", json::Quoted(file));
  if (!e.text.empty()) Member(&out, "text", json::Quoted(e.text));
  if (!payload.empty()) Member(&out, "payload", payload);
  return out + "}";
}

}  // namespace

base::Result<std::string> StampHelperProtocol(std::string_view envelope) {
  json::TokenReader tr(envelope);
  auto first = tr.Next();
  if (!first) return base::Fail(first.error());
  if (first->kind == json::TokenKind::kNull) return base::Fail("request envelope must be an object");
  if (first->kind != json::TokenKind::kBeginObject) return base::Fail("json: cannot read a non-object as the envelope");
  std::map<std::string, std::string> members;
  while (tr.More()) {
    auto key = tr.Next();
    if (!key) return base::Fail(key.error());
    auto raw = tr.NextRaw();
    if (!raw) return base::Fail(raw.error());
    members[key->text] = TRY(json::Compact(*raw));
  }
  TRY(tr.Next());
  if (tr.More()) return base::Fail("json: more than one value in the envelope");
  members["helperProtocol"] = "1";
  std::string out = "{";
  for (const auto& [k, v] : members) Member(&out, k, v);
  return out + "}";
}

base::Result<std::string> EncodeHelperEventFrame(std::string_view request_id, std::string_view file, int64_t limit,
                                                 const helper::Event& event) {
  helper::Event e = helper::WithinResultLimit(event, limit);
  std::string body = TRY(Frame(request_id, file, e));
  if (static_cast<int64_t>(body.size()) <= kMaxWireFrame) return body;
  if (e.kind != "result") {
    return base::Fail(fmt::format("encoded {} frame is {} bytes, limit is {}", e.kind, body.size(), kMaxWireFrame));
  }
  e = helper::HostError("helper result does not fit in a wire envelope", helper::kResultTooLarge,
                        helper::LimitDetails("envelope", kMaxWireFrame));
  body = TRY(Frame(request_id, file, e));
  if (static_cast<int64_t>(body.size()) > kMaxWireFrame) {
    return base::Fail(fmt::format("encoded error frame is {} bytes, limit is {}", body.size(), kMaxWireFrame));
  }
  return body;
}

HelperEventQueue::HelperEventQueue(std::function<void(const helper::Event&)> send) : send_(std::move(send)) {
  thread_ = std::thread([this] { Loop(); });
}

HelperEventQueue::~HelperEventQueue() {
  {
    std::lock_guard lk(mu_);
    // A queue dropped without a terminal ends its thread all the same.
    if (!terminal_set_) {
      terminal_set_ = true;
      terminal_sent_ = true;
    }
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void HelperEventQueue::Emit(helper::Event e) {
  std::unique_lock lk(mu_);
  if (!e.Terminal()) {
    if (!terminal_set_) status_ = std::move(e);
    wake_.notify_all();
    return;
  }
  if (terminal_set_) return;  // a second terminal is dropped
  terminal_set_ = true;
  terminal_ = std::move(e);
  wake_.notify_all();
  delivered_.wait(lk, [this] { return terminal_sent_; });
}

void HelperEventQueue::Loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [this] { return status_ || terminal_ || terminal_sent_; });
    if (status_) {
      helper::Event e = std::move(*status_);
      status_.reset();
      lk.unlock();
      send_(e);
      lk.lock();
      continue;
    }
    if (terminal_) {
      helper::Event e = std::move(*terminal_);
      terminal_.reset();
      lk.unlock();
      send_(e);
      lk.lock();
      terminal_sent_ = true;
      delivered_.notify_all();
      return;
    }
    if (terminal_sent_) return;
  }
}

}  // namespace fernwick::client
