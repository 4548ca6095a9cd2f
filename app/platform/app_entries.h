// The installed apps' search entries on this desktop: one desktop entry
// per app, "<build id>.installed-<id>.desktop" in $XDG_DATA_HOME/
// applications, named as the app, described as an HTML file app, with the
// name's words as keywords, starting this app with "--open-app <id>". The
// desktop's menus and search list them. An app whose launcher is already a
// desktop entry gets none (the search lists the launcher). Only files of
// this prefix are ever removed. Failures are not reported: the next run's
// first update writes everything again.
#pragma once

#include <string>

#include "app/shellrules/spotlight_apps.h"

namespace fernwick::app::platform {

class AppEntries : public shellrules::SpotlightIndex {
 public:
  // Entries in folder that start program (absolute), named for buildID.
  AppEntries(std::string folder, std::string program, std::string buildID);

  void index(const std::vector<shellrules::SearchItem>& items) override;
  void deleteItems(const std::vector<std::string>& ids) override;
  void deleteAll(const std::string& domain) override;

  // The file of an app's entry; "" for an id that cannot name a file.
  std::string PathOf(const std::string& id) const;
  // The entry's text.
  std::string EntryText(const shellrules::SearchItem& item) const;

 private:
  std::string folder_;
  std::string program_;
  std::string prefix_;  // "<build id>.installed-"
};

}  // namespace fernwick::app::platform
