// SpotlightApps keeps one desktop search entry for every installed HTML file
// app the core reports, so the person finds the apps with the desktop's
// search, and opens the app the person picks. The app entry feeds it every
// snapshot's installed apps (update) and the arguments of every launch
// (continueActivity: the entries start the app with "--open-app <id>").
// The entries live behind SpotlightIndex; app/platform writes them as
// desktop entries. Only entries whose name or launcher changed are
// written, only ids that left the list are deleted, and an unchanged list
// makes no call at all. Loop thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/installed_app.h"

namespace fernwick::app::shellrules {

// One search entry.
struct SearchItem {
  std::string id;      // the app's id
  std::string domain;  // SpotlightApps::domain
  std::string title;   // the app's name
  std::string contentDescription;
  std::vector<std::string> keywords;  // the name split at spaces
  std::string launcher;               // the app's launcher path ("" for none)
  bool operator==(const SearchItem&) const = default;
};

class SpotlightIndex {
 public:
  virtual ~SpotlightIndex() = default;
  // Writes these entries (replacing those of the same ids).
  virtual void index(const std::vector<SearchItem>& items) = 0;
  // Removes the entries of these ids.
  virtual void deleteItems(const std::vector<std::string>& ids) = 0;
  // Removes every entry of the domain, those of earlier runs too.
  virtual void deleteAll(const std::string& domain) = 0;
};

class SpotlightApps {
 public:
  static constexpr std::string_view domain = "installed-apps";

  // index must outlive the keeper; open gets the id of a picked app.
  SpotlightApps(SpotlightIndex& index, std::function<void(const std::string&)> open);

  // Brings the entries in line with apps; the first call clears the
  // domain. Opens a pending pick once its id is in the list.
  void update(const std::vector<model::InstalledApp>& apps);
  // Whether the launch arguments pick an app ("--open-app <id>"): opens it
  // now when it is known, else keeps it until an update lists it.
  bool continueActivity(const std::vector<std::string>& arguments);

  // The entry of one app.
  static SearchItem item(const model::InstalledApp& app);

 private:
  SpotlightIndex& index_;
  std::function<void(const std::string&)> open_;
  std::optional<std::map<std::string, std::string>> shown_;  // id -> name, NUL, launcher
  std::optional<std::string> pendingOpen_;
};

}  // namespace fernwick::app::shellrules
