#include "core/apps/window_upload/route.h"

#include <charconv>

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/session.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/reader.h"
#include "lib/json/scan.h"

namespace fernwick::windowupload {

namespace {

using appbridge::AppSession;

constexpr std::string_view kBusyText =
    "This window is still sending the arguments of another large call. Wait for it to finish, then call again.";
constexpr std::string_view kNotOursText =
    "This upload is refused: it does not come from the app's own page, or its ticket is not one the window holds "
    "(wrong, or used already).";
constexpr std::string_view kExpiredText =
    "This upload is refused: its ticket expired before the bytes came. Call again.";
constexpr std::string_view kTooLargeText = "The call's arguments are larger than this call may carry.";
constexpr std::string_view kNotJSONText = "The call's arguments are not one JSON object.";
constexpr std::string_view kCutText = "The call's arguments did not arrive whole.";

void Refuse(http::ResponseWriter& w, int status, std::string_view code, std::string_view message) {
  w.header().Set("Cache-Control", "no-store");
  (void)http::WriteJSON(w, status,
                        json::Value(json::Object{{"ok", json::Value(false)},
                                                 {"code", json::Value(std::string(code))},
                                                 {"message", json::Value(std::string(message))}}));
}

// Whether the request comes from a page of the address it was sent to.
bool SameOrigin(const http::Request& r) {
  const std::string* origin = r.header.Find("Origin");
  if (origin == nullptr || r.host.empty() || base::ToLower(*origin) != "http://" + base::ToLower(r.host)) return false;
  const std::string* site = r.header.Find("Sec-Fetch-Site");
  return site == nullptr || *site == "same-origin";
}

// Whether text is one JSON object, its strings valid UTF-8.
bool OneObject(std::string_view text) {
  json::ReadOptions opts;
  opts.invalid_utf8 = json::InvalidUtf8::kRefuse;
  auto kind = json::ScanTopLevel(text, [](const json::ScannedMember&) {}, opts);
  return kind && *kind == json::Kind::kObject;
}

void Answer(AppSession& s, const std::string& key, std::string_view code, std::string_view message) {
  pageapps::Frame f;
  f.type = "upload";
  f.id = key;
  f.code = std::string(code);
  f.message = std::string(message);
  (void)s.Send(f);
}

void UploadFrame(const Now& now, AppSession& s, const pageapps::Frame& f) {
  std::shared_ptr<Tickets> tickets = s.State<Tickets>();
  if (f.name == "cancel") return tickets->Cancel(f.id);
  const std::string load = s.Load();
  size_t limit = 0;
  const auto [end, ec] = std::from_chars(f.data.data(), f.data.data() + f.data.size(), limit);
  if (load.empty() || f.id.size() <= load.size() + 1 || !f.id.starts_with(load) || f.id[load.size()] != '.' ||
      f.power.empty() || f.method.empty() || ec != std::errc() || end != f.data.data() + f.data.size())
    return Answer(s, f.id, appbridge::kInvalid, "");
  auto ticket = tickets->Make({.load = load, .key = f.id, .power = f.power, .method = f.method, .user = f.user,
                               .limit = limit},
                              now());
  if (!ticket) return Answer(s, f.id, ticket.error().code(), kBusyText);
  pageapps::Frame out;
  out.type = "upload";
  out.id = f.id;
  out.ok = true;
  out.name = std::move(*ticket);
  out.url = std::string(kUploadPath);
  (void)s.Send(out);
}

}  // namespace

void Register(appbridge::Bridge& bridge, Now now) {
  bridge.OnFrame("upload", [now = std::move(now)](AppSession& s, const pageapps::Frame& f) { UploadFrame(now, s, f); });
  appbridge::PartHooks hooks;
  hooks.load = [](AppSession& s) { s.State<Tickets>()->Clear(); };
  hooks.close = [](AppSession& s) { s.State<Tickets>()->Clear(); };
  bridge.AddPart(std::move(hooks));
}

bool ServeUpload(appbridge::Bridge& bridge, const std::string& app_id, http::ResponseWriter& w, http::Request& r,
                 const Now& now) {
  if (r.path() != kUploadPath) return false;
  if (r.method != "POST") {
    w.header().Set("Allow", "POST");
    Refuse(w, 405, appbridge::kInvalid, kNotOursText);
    return true;
  }
  std::shared_ptr<AppSession> s = SameOrigin(r) ? bridge.SessionOf(app_id) : nullptr;
  const std::string* ticket = r.header.Find(std::string(kTicketHeader));
  if (!s || ticket == nullptr) {
    Refuse(w, 403, appbridge::kPermissionDenied, kNotOursText);
    return true;
  }
  std::shared_ptr<Tickets> tickets = s->State<Tickets>();
  auto taken = tickets->Take(*ticket, s->Load(), now());
  if (!taken) {
    Refuse(w, 403, appbridge::kPermissionDenied, taken.error().code() == "expired" ? kExpiredText : kNotOursText);
    return true;
  }
  auto refuse = [&](int status, std::string_view code, std::string_view message) {
    (void)tickets->Arrived(taken->key);
    Refuse(w, status, code, message);
    return true;
  };
  if (r.content_length > static_cast<int64_t>(taken->limit))
    return refuse(413, appbridge::kTooLarge, kTooLargeText);
  r.LimitBody(static_cast<int64_t>(taken->limit));
  // Its claim is within the limit: one buffer of that size at most.
  auto body = http::ReadAll(r.body(), r.content_length > 0 ? static_cast<size_t>(r.content_length) : 0);
  if (!body) {
    if (body.error().Is(base::kTooLarge)) return refuse(413, appbridge::kTooLarge, kTooLargeText);
    return refuse(400, appbridge::kIOError, kCutText);
  }
  if (!OneObject(*body)) return refuse(400, appbridge::kInvalid, kNotJSONText);
  if (!tickets->Arrived(taken->key)) {
    // Cancelled meanwhile: the call ends as a cancelled call does.
    s->Fail(taken->key, appbridge::kStopped);
    w.header().Set("Cache-Control", "no-store");
    w.WriteHeader(204);
    return true;
  }
  pageapps::Frame call;
  call.type = "call";
  call.id = std::move(taken->key);
  call.power = std::move(taken->power);
  call.method = std::move(taken->method);
  call.user = taken->user;
  call.args = std::move(*body);
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(204);
  s->Frame(call);
  return true;
}

}  // namespace fernwick::windowupload
