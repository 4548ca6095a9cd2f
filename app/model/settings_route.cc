#include "app/model/settings_route.h"

#include <array>
#include <string_view>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

constexpr std::array<std::string_view, 4> kCaseKeys{"pane", "folder", "folderHistory", "app"};
constexpr std::string_view kPayload = "_0";

json::Value Wrap(std::string_view key, json::Value payload) {
  json::Object inner;
  inner.Set(std::string(kPayload), std::move(payload));
  json::Object outer;
  outer.Set(std::string(key), json::Value(std::move(inner)));
  return json::Value(std::move(outer));
}

}  // namespace

SettingsPane SettingsRoute::pane() const {
  struct Pane {
    SettingsPane operator()(const PaneCase& c) const { return c.pane; }
    SettingsPane operator()(const FolderCase&) const { return SettingsPane::folders; }
    SettingsPane operator()(const FolderHistoryCase&) const { return SettingsPane::folders; }
    SettingsPane operator()(const AppCase&) const { return SettingsPane::apps; }
  };
  return std::visit(Pane{}, value);
}

base::Result<SettingsRoute> SettingsRoute::FromJSON(const json::Value& v, const coding::Path& at) {
  const json::Object* o = TRY(coding::DecodeObject(v, at));
  size_t which = TRY(coding::OneCaseKey(*o, kCaseKeys, at));
  coding::Path here(at, kCaseKeys[which]);
  const json::Object* inner = TRY(coding::DecodeObject(*o->Find(kCaseKeys[which]), here));
  switch (which) {
    case 0: return pane(TRY(coding::Required<SettingsPane>(*inner, kPayload, here)));
    case 1: return folder(TRY(coding::Required<std::string>(*inner, kPayload, here)));
    case 2: return folderHistory(TRY(coding::Required<std::string>(*inner, kPayload, here)));
    default: return app(TRY(coding::Required<std::string>(*inner, kPayload, here)));
  }
}

json::Value SettingsRoute::ToJSON() const {
  struct Writer {
    json::Value operator()(const PaneCase& c) const { return Wrap(kCaseKeys[0], coding::Encode(c.pane)); }
    json::Value operator()(const FolderCase& c) const { return Wrap(kCaseKeys[1], json::Value(c.id)); }
    json::Value operator()(const FolderHistoryCase& c) const { return Wrap(kCaseKeys[2], json::Value(c.id)); }
    json::Value operator()(const AppCase& c) const { return Wrap(kCaseKeys[3], json::Value(c.id)); }
  };
  return std::visit(Writer{}, value);
}

}  // namespace fernwick::app::model
