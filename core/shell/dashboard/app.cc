#include "core/shell/dashboard/app.h"

#include "core/shell/planner/classes.h"
#include "core/shell/planner/menu.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/dashboard/answers.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::dashboard {
namespace {

constexpr size_t kMaxBody = 65536;

// An object member written into a hand-built answer (for answers that
// carry a snapshot, whose keys keep their own order).
void AppendMember(std::string* out, std::string_view key, std::string_view raw_value) {
  if (out->back() != '{') out->push_back(',');
  shellapi::AppendString(out, key);
  out->push_back(':');
  out->append(raw_value);
}

json::Value Row(const appcore::MenuRow& row, const appcore::Snapshot& s, const appcore::UpdateLine& update,
                const std::map<std::string, bool>& can) {
  json::Value v = json::Value::MakeObject();
  if (row.id == "-") {
    return v.Set("action", nullptr)
        .Set("children", json::Value::MakeArray())
        .Set("enabled", false)
        .Set("id", "-")
        .Set("separator", true)
        .Set("title", "");
  }
  json::Value children = json::Value::MakeArray();
  for (const appcore::MenuRow& c : row.children) children.Append(Row(c, s, update, can));
  bool enabled = row.enabled;
  json::Value action = nullptr;
  appcore::MenuChoice choice = appcore::MenuAction(row.id, s);
  if (!choice.type.empty()) {
    auto args = json::Read(choice.args.empty() ? std::string_view("{}") : std::string_view(choice.args));
    action = json::Value::MakeObject()
                 .Set("args", args && args->IsObject() ? std::move(*args) : json::Value::MakeObject())
                 .Set("type", choice.type);
    auto it = can.find(choice.type);
    enabled = enabled && it != can.end() && it->second;
  }
  return v.Set("action", std::move(action))
      .Set("children", std::move(children))
      .Set("enabled", enabled)
      .Set("id", row.id)
      .Set("separator", false)
      .Set("title", appcore::MenuTitle(row, s, update));
}

std::string EventText(const shellapi::SnapshotView& v) {
  return fmt::format("event: snapshot\ndata: {{\"type\":\"snapshot\",\"rev\":{},\"snapshot\":{}}}\n\n", v.rev, v.json);
}

}  // namespace

json::Value MenuRowsValue(const appcore::Snapshot& snapshot, const std::map<std::string, bool>& can) {
  const appcore::UpdateLine update = appcore::UpdateLineOf(snapshot);
  json::Value rows = json::Value::MakeArray();
  for (const appcore::MenuRow& row : appcore::MenuRows(update, snapshot)) rows.Append(Row(row, snapshot, update, can));
  return rows;
}

shellapi::SnapshotView App::View() {
  shellapi::SnapshotView s = core_.Snapshot();
  auto made = ViewOf(s);
  return made ? made->view : shellapi::SnapshotView{s.rev, "{}"};
}

std::shared_ptr<const App::MadeView> App::ViewOf(const shellapi::SnapshotView& s) {
  // Every subscriber gets the same publication: the first one makes its
  // view and event, the others take them (they wait for it rather than make
  // their own).
  std::lock_guard lk(view_mu_);
  if (last_ && last_->view.rev == s.rev && last_source_ == s.json) return last_;
  auto v = DashboardView(s, core_.NativeRule(), core_.OS());
  if (!v) return nullptr;
  auto made = std::make_shared<MadeView>();
  made->event = EventText(*v);
  made->view = std::move(*v);
  last_source_ = s.json;
  last_ = std::move(made);
  return last_;
}

void App::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Cache-Control", "no-store");
  const std::string& path = r.path();
  if (path.starts_with("/api/app/folders/")) return folders_ ? folders_(w, r) : WriteMissing(w);
  if (path.starts_with("/api/app/documents/")) return documents_ ? documents_(w, r) : WriteMissing(w);
  struct Route {
    std::string_view path, method;
  };
  static constexpr Route kRoutes[] = {{"/api/app/menu", "GET"},      {"/api/app/events", "GET"},
                                      {"/api/app/actions", "POST"},  {"/api/app/snapshot", "GET"},
                                      {"/api/app/conflicts", "GET"}, {"/api/app/templates", "GET"}};
  const Route* route = nullptr;
  for (const Route& x : kRoutes) route = x.path == path ? &x : route;
  if (!route) return WriteMissing(w);
  if (r.method != route->method) return WriteUnsupported(w);
  if (path == "/api/app/menu") return Menu(w);
  if (path == "/api/app/events") return Events(w, r);
  if (path == "/api/app/actions") return Action(w, r);
  if (path == "/api/app/snapshot") return WriteJSONText(w, 200, View().json);
  if (path == "/api/app/conflicts") return WriteJSON(w, 200, json::Value::MakeObject().Set("conflicts", core_.Conflicts()));
  WriteJSON(w, 200, json::Value::MakeObject().Set("templates", core_.Templates()));
}

void App::Action(http::ResponseWriter& w, http::Request& r) {
  r.LimitBody(static_cast<int64_t>(kMaxBody));
  auto body = http::ReadAll(r.body());
  auto action = body ? shellapi::ParseAction(*body) : base::Result<shellapi::Action>(std::unexpected(body.error()));
  if (!action) return WriteError(w, 400, "bad-arguments");
  shellapi::Outcome o = core_.Do(r.context(), *action);
  auto view = DashboardView(o.snapshot, core_.NativeRule(), core_.OS());
  const std::string snapshot = view ? view->json : "{}";
  if (o.refusal && o.refusal->code == "pending") {
    std::string out = "{";
    AppendMember(&out, "pending", "true");
    AppendMember(&out, "snapshot", snapshot);
    std::string text;
    shellapi::AppendString(&text, appcore::RefusalMessage(*o.refusal, core_.OS()));
    AppendMember(&out, "text", text);
    out.push_back('}');
    return WriteJSONText(w, 202, out);
  }
  if (o.refusal) {
    shellapi::Refusal shown = *o.refusal;
    shown.text = appcore::RefusalMessage(*o.refusal, core_.OS(), o.refusal->other_name);
    return WriteRefusal(w, 409, shown);
  }
  WriteJSONText(w, 200, "{\"snapshot\":" + snapshot + "}");
}

void App::Menu(http::ResponseWriter& w) {
  // One gathering: the rows and the "can" table come from the same record.
  appcore::Snapshot s = core_.Built();
  std::map<std::string, bool> can;
  const std::span<const std::string_view> types = appcore::ActionTypes();
  for (size_t i = 0; i < types.size() && i < s.host.can.size(); ++i) can[std::string(types[i])] = s.host.can[i];
  WriteJSON(w, 200, json::Value::MakeObject().Set("rows", MenuRowsValue(s, DashboardCan(std::move(can), core_.NativeRule()))));
}

void App::Events(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Content-Type", "text/event-stream");
  auto inbox = std::make_shared<shellapi::Inbox>();
  std::function<void()> cancel = core_.Subscribe(inbox);
  auto wake = r.context().OnDone([inbox] { inbox->Wake(); });
  struct Unsubscribe {
    std::function<void()> fn;
    ~Unsubscribe() { fn(); }
  } unsubscribe{[&] {
    r.context().RemoveOnDone(wake);
    cancel();
  }};
  // Streaming needs a writer that can flush; a flush that works sends the
  // header of the 200 answer.
  if (auto st = w.Flush(); !st) {
    if (base::Contains(st.error().message(), "not supported")) {
      w.header().Del("Content-Type");
      WriteJSON(w, 500, json::Value::MakeObject().Set("error", "Internal Server Error"));
    }
    return;
  }
  auto send = [&w](std::string_view text) { return w.Write(text).has_value() && w.Flush().has_value(); };
  auto view = [this](const shellapi::SnapshotView& s) { return ViewOf(s); };
  auto first = view(core_.Snapshot());
  if (!first || !send(first->event)) return;
  auto next_ping = std::chrono::steady_clock::now() + ping_;
  for (;;) {
    if (r.context().Done()) return;
    shellapi::Inbox::Item it = inbox->WaitUntil(next_ping);
    switch (it.kind) {
      case shellapi::Inbox::Item::kTimeout:
        if (std::chrono::steady_clock::now() < next_ping) break;
        if (!send(": ping\n\n")) return;
        next_ping = std::chrono::steady_clock::now() + ping_;
        break;
      case shellapi::Inbox::Item::kSnapshot: {
        auto v = view(it.snapshot);
        if (!v || !send(v->event)) return;
        break;
      }
      case shellapi::Inbox::Item::kSnapshotsClosed:
        return;
      default:
        break;
    }
  }
}

}  // namespace fernwick::dashboard
