// The place the settings window shows: a pane, the page of one folder, the
// history of one folder, or the page of one installed app.
//
// JSON form: one object with exactly one key naming the case ("pane",
// "folder", "folderHistory", "app") whose value is an object holding the
// payload under "_0": the pane's raw value, or the id text. Reading counts
// only those four keys (others are ignored); none or several of them fail
// as a type mismatch "Invalid number of keys found, expected one."; the
// inner "_0" is required and a pane text must be one of the pane raw values.
#pragma once

#include <string>
#include <variant>

#include "app/coding/path.h"
#include "app/model/screen_enums.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct SettingsRoute {
  struct PaneCase {
    SettingsPane pane;
    bool operator==(const PaneCase&) const = default;
  };
  struct FolderCase {
    std::string id;
    bool operator==(const FolderCase&) const = default;
  };
  struct FolderHistoryCase {
    std::string id;
    bool operator==(const FolderHistoryCase&) const = default;
  };
  struct AppCase {
    std::string id;
    bool operator==(const AppCase&) const = default;
  };
  using Case = std::variant<PaneCase, FolderCase, FolderHistoryCase, AppCase>;

  Case value;

  static SettingsRoute pane(SettingsPane p) { return {PaneCase{p}}; }
  static SettingsRoute folder(std::string id) { return {FolderCase{std::move(id)}}; }
  static SettingsRoute folderHistory(std::string id) { return {FolderHistoryCase{std::move(id)}}; }
  static SettingsRoute app(std::string id) { return {AppCase{std::move(id)}}; }

  // The pane the route belongs to: a pane's own, folders for a folder's page
  // or history, apps for an app's page.
  SettingsPane pane() const;

  // Equal when the same case holds an equal payload.
  bool operator==(const SettingsRoute&) const = default;

  static base::Result<SettingsRoute> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
