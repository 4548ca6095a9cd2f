#include "core/served/live/root_live.h"

#include "core/served/page_tokens/rel_paths.h"
#include "core/system/upload_store/names.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/http/url.h"

namespace fernwick::servedlive {
namespace {

json::Value TextList(const std::vector<std::string>& items) {
  json::Value v = json::Value::MakeArray();
  for (const std::string& s : items) v.Append(json::Value(s));
  return v;
}

}  // namespace

std::string URLPathOf(std::string_view rel) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t slash = rel.find('/', start);
    out += "/";
    out += http::PathEscape(rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> UploadAddressOf(std::string_view rel) {
  constexpr std::string_view kUploads = "uploads/";
  if (!rel.starts_with(kUploads) || rel.size() == kUploads.size()) return std::nullopt;
  return "/_/uploads" + URLPathOf(rel.substr(kUploads.size()));
}

bool InOwnUploads(std::string_view doc, std::string_view rel) {
  return rel.starts_with("uploads/" + uploads::AssetsFolderName(doc) + "/");
}

bool RootLive::ServiceAttached() const { return cfg_.notices && (!cfg_.attached || cfg_.attached()); }

std::string RootLive::Project(std::string html) const {
  if (html.empty() || !cfg_.releases) return html;
  wispruntime::Options o;
  o.releases = &cfg_.releases->releases;
  o.selected = cfg_.releases->selected;
  if (!wispruntime::MayProject(html, o)) return html;
  wispruntime::Projection p = wispruntime::ProjectRuntimeHTML(html, o);
  if (p.mappings.empty()) return html;
  return std::move(p.text);
}

bool RootLive::Heard(const std::string& rel) const {
  return ServiceAttached() || hub_.SubscriberCount(Key(rel)) > 0;
}

void RootLive::Broadcast(const std::string& rel, std::string_view lane, std::string html, std::string sender,
                         std::optional<std::string> identity_map, std::string etag) const {
  if (ServiceAttached()) return;
  // The hub sends nothing to a document without streams: nothing to project.
  if (hub_.SubscriberCount(Key(rel)) == 0) return;
  LivePayload p;
  p.lane = lane.empty() ? "live" : std::string(lane);
  p.html = Project(std::move(html));
  p.sender = std::move(sender);
  p.identity_map = std::move(identity_map);
  p.etag = std::move(etag);
  hub_.Broadcast(Key(rel), p);
}

void RootLive::Notify(const std::string& rel, std::string_view lane, std::string_view msg_type, std::string_view msg,
                      std::string_view action, const json::Value* data) const {
  std::optional<json::Value> projected;
  if (data != nullptr && data->IsObject()) {
    const json::Value* kind = data->Find("kind");
    const json::Value* html = data->Find("html");
    if (kind && kind->IsString() && kind->string() == "external-change" && html && html->IsString() &&
        !html->string().empty()) {
      std::string p = Project(html->string());
      if (p != html->string()) {
        projected = *data;
        projected->Set("html", json::Value(std::move(p)));
        data = &*projected;
      }
    }
  }
  if (ServiceAttached()) {
    json::Value notice = json::Value::MakeObject();
    notice.Set("msgType", json::Value(std::string(msg_type)));
    notice.Set("msg", json::Value(std::string(msg)));
    notice.Set("action", json::Value(std::string(action)));
    notice.Set("data", data ? *data : json::Value());
    cfg_.notices(rel, std::move(notice));
    return;
  }
  hub_.Notify(Key(rel), lane, msg_type, msg, action, data);
}

void RootLive::NotifyFileChanged(const std::string& rel, std::string_view change, std::string_view stamp) const {
  std::vector<std::string> kept = cfg_.kept_apart ? cfg_.kept_apart() : std::vector<std::string>();
  SendFileChanged(rel, URLPathOf(rel), change, stamp, kept);
  if (auto upload = UploadAddressOf(rel)) {
    std::vector<std::string> skip;
    for (const std::string& doc : kept)
      if (!InOwnUploads(doc, rel)) skip.push_back(doc);
    SendFileChanged(rel, *upload, change, stamp, skip);
  }
}

void RootLive::SendFileChanged(const std::string& rel, const std::string& address, std::string_view change,
                               std::string_view stamp, const std::vector<std::string>& skip) const {
  json::Value data = json::Value::MakeObject();
  data.Set("kind", json::Value("file-changed"));
  data.Set("path", json::Value(address));
  data.Set("change", json::Value(std::string(change)));
  data.Set("stamp", json::Value(std::string(stamp)));
  if (ServiceAttached()) {
    json::Value notice = json::Value::MakeObject();
    notice.Set("msgType", json::Value("info"));
    notice.Set("msg", json::Value(std::string(kFileChangedMessage)));
    notice.Set("action", json::Value(""));
    notice.Set("data", std::move(data));
    if (!skip.empty()) notice.Set("skip", TextList(skip));
    cfg_.notices(rel, std::move(notice));
    return;
  }
  hub_.NotifyFileChanged(cfg_.id, skip, "info", kFileChangedMessage, "", &data);
}

json::Value ExternalChangeJSON(const commits::ExternalChange& c) {
  json::Value v = json::Value::MakeObject();
  v.Set("kind", json::Value(c.Kind));
  if (!c.HTML.empty()) v.Set("html", json::Value(c.HTML));
  v.Set("sender", json::Value(c.Sender));
  if (!c.Etag.empty()) v.Set("etag", json::Value(c.Etag));
  if (!c.SaveID.empty()) v.Set("saveId", json::Value(c.SaveID));
  return v;
}

void LiveGuard::Notify(const std::string& name, const std::string& msg_type, const std::string& action,
                       const std::string& message, const json::Value& data) {
  root_->Notify(name, "live", msg_type, message, action, data.IsNull() ? nullptr : &data);
}

bool LiveHooks::Broadcasts(const std::string& name) { return root_->Heard(name); }

void LiveHooks::Broadcast(const std::string& name, const std::string& html, const std::string& sender,
                          const std::string& lane) {
  // A page no stream follows is neither copied nor projected (the hub
  // would build nothing for it).
  if (!Broadcasts(name)) return;
  root_->Broadcast(name, lane.empty() ? "live" : lane, html, sender, std::nullopt, "");
}

void LiveHooks::Notify(const std::string& name, const commits::LiveNotification& note) {
  // A notice nobody hears only takes its number: its page is not copied,
  // projected or quoted.
  if (!root_->Heard(name)) {
    root_->Notify(name, "live", note.MsgType, note.Msg, note.Action, nullptr);
    return;
  }
  const json::Value data = ExternalChangeJSON(note.Data);
  root_->Notify(name, "live", note.MsgType, note.Msg, note.Action, &data);
}

}  // namespace fernwick::servedlive
