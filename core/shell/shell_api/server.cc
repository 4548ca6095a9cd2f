#include "core/shell/shell_api/server.h"

#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/http/header.h"
#include "lib/http/reader.h"

namespace fernwick::shellapi {
namespace {

constexpr std::string_view kPrefix = "/shell/v1/";

// A refusal of the guard or a route: the status text as plain text.
void Plain(http::ResponseWriter& w, int status) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  (void)w.Write(std::string(http::StatusText(status)) + "\n");
}

void JSON(http::ResponseWriter& w, int status, std::string body) {
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  body.push_back('\n');
  (void)w.Write(body);
}

std::string SnapshotEvent(const SnapshotView& s) {
  return fmt::format("{{\"rev\":{},\"snapshot\":{},\"type\":\"snapshot\"}}", s.rev, s.json);
}

}  // namespace

std::string OutcomeJSON(const Outcome& o) {
  if (o.refusal) return fmt::format("{{\"error\":{},\"ok\":false,\"rev\":{}}}", RefusalJSON(*o.refusal), o.snapshot.rev);
  return fmt::format("{{\"ok\":true,\"rev\":{},\"snapshot\":{}}}", o.snapshot.rev, o.snapshot.json);
}

Server::Server(Backend& backend, std::string_view secret, int port, base::Context done)
    : backend_(backend), digest_(base::Sha256(secret)), host_(fmt::format("127.0.0.1:{}", port)),
      done_(std::move(done)) {}

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Cache-Control", "no-store");
  if (r.host != host_) return Plain(w, 403);
  for (std::string_view h : {"Origin", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Cookie"}) {
    if (r.header.Has(h)) return Plain(w, 403);
  }
  std::string auth = r.header.Get("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!base::HasPrefix(auth, kBearer) || auth.size() == kBearer.size() ||
      !base::ConstantTimeEqual(base::Sha256(std::string_view(auth).substr(kBearer.size())), digest_)) {
    return Plain(w, 401);
  }
  const std::string& path = r.path();
  if (r.method == "GET" && path == "/shell/v1/snapshot") return JSON(w, 200, backend_.Snapshot().json);
  if (r.method == "POST" && path == "/shell/v1/actions") return HandleAction(w, r, false);
  if (r.method == "POST" && path == "/shell/v1/check") return HandleAction(w, r, true);
  if (r.method == "GET" && path == "/shell/v1/events") return HandleEvents(w, r);
  if (r.method == "GET" && base::HasPrefix(path, "/shell/v1/actions/")) {
    return HandleAnswer(w, path.substr(std::string_view("/shell/v1/actions/").size()));
  }
  constexpr std::string_view kFolders = "/shell/v1/folders/", kHistory = "/history";
  if (r.method == "GET" && base::HasPrefix(path, kFolders) && base::HasSuffix(path, kHistory) &&
      path.size() >= kFolders.size() + kHistory.size()) {
    return HandleHistory(w, r, path.substr(kFolders.size(), path.size() - kFolders.size() - kHistory.size()));
  }
  Plain(w, 404);
}

void Server::HandleAction(http::ResponseWriter& w, http::Request& r, bool check) {
  r.LimitBody(static_cast<int64_t>(kMaxActionBody));
  auto body = http::ReadAll(r.body());
  if (!body) return Plain(w, 400);
  auto action = ParseAction(*body);
  if (!action) return Plain(w, 400);
  if (check) {
    auto [preview, refusal] = backend_.Check(*action);
    if (refusal) return JSON(w, 409, fmt::format("{{\"error\":{},\"ok\":false}}", RefusalJSON(*refusal)));
    return JSON(w, 200, fmt::format("{{\"ok\":true,\"preview\":{}}}", PreviewJSON(preview)));
  }
  Outcome o = backend_.Do(r.context(), *action);
  JSON(w, o.refusal ? 409 : 200, OutcomeJSON(o));
}

void Server::HandleAnswer(http::ResponseWriter& w, const std::string& id) {
  if (id.empty() || id.size() > kMaxActionID) return Plain(w, 400);
  auto o = backend_.Answer(id);
  if (!o) return Plain(w, 404);
  JSON(w, o->refusal ? 409 : 200, OutcomeJSON(*o));
}

void Server::HandleHistory(http::ResponseWriter& w, http::Request& r, const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return Plain(w, 404);
  auto page = backend_.FolderHistory(id, r.QueryValue("before"));
  if (!page) return Plain(w, 404);
  JSON(w, 200, std::move(*page));
}

void Server::HandleEvents(http::ResponseWriter& w, http::Request& r) {
  // Streaming needs a writer that can flush; a flush that works sends the
  // header of the 200 answer.
  w.header().Set("Content-Type", "application/x-ndjson");
  if (auto st = w.Flush(); !st) {
    if (base::Contains(st.error().message(), "not supported")) return Plain(w, 500);
    return;
  }
  uint64_t since = 0;
  if (std::string s = r.QueryValue("since"); !s.empty()) {
    uint64_t v = 0;
    bool ok = s.size() <= 20;
    for (char c : s) ok = ok && c >= '0' && c <= '9';
    if (ok) {
      for (char c : s) {
        if (v > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
          ok = false;
          break;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
    }
    since = ok ? v : 0;
  }
  auto inbox = std::make_shared<Inbox>();
  Cancel cancel_snapshots = backend_.Subscribe(inbox);
  std::optional<Cancel> cancel_notices = backend_.SubscribeNotices(inbox);
  auto wake_done = done_.OnDone([inbox] { inbox->Wake(); });
  auto wake_gone = r.context().OnDone([inbox] { inbox->Wake(); });
  struct Unsubscribe {
    std::function<void()> fn;
    ~Unsubscribe() { fn(); }
  } unsubscribe{[&] {
    done_.RemoveOnDone(wake_done);
    r.context().RemoveOnDone(wake_gone);
    if (cancel_notices) (*cancel_notices)();
    cancel_snapshots();
  }};

  auto send = [&w](std::string line) {
    line.push_back('\n');
    if (!w.Write(line)) return false;
    return w.Flush().has_value();
  };
  SnapshotView now = backend_.Snapshot();
  if (since == 0 || since < now.rev) {
    if (!send(SnapshotEvent(now))) return;
  } else if (!w.Flush()) {
    return;
  }
  auto next_ping = std::chrono::steady_clock::now() + ping_;
  for (;;) {
    // The program's end comes first: the shutdown that follows it also ends
    // this request, and the app is still told why the stream ends.
    if (done_.Done()) {
      (void)send("{\"reason\":\"quit\",\"type\":\"bye\"}");
      return;
    }
    if (r.context().Done()) return;
    Inbox::Item it = inbox->WaitUntil(next_ping);
    switch (it.kind) {
      case Inbox::Item::kTimeout:
        if (std::chrono::steady_clock::now() < next_ping) break;
        if (!send("{\"type\":\"ping\"}")) return;
        next_ping = std::chrono::steady_clock::now() + ping_;
        break;
      case Inbox::Item::kWoken:
        break;
      case Inbox::Item::kNotice:
        if (!send(NoticeJSON(it.notice))) return;
        break;
      case Inbox::Item::kSnapshot:
        if (!send(SnapshotEvent(it.snapshot))) return;
        break;
      case Inbox::Item::kSnapshotsClosed:
        (void)send("{\"reason\":\"quit\",\"type\":\"bye\"}");
        return;
    }
  }
}

}  // namespace fernwick::shellapi
