// The tray's menu model: the rows to show for the current facts, and each
// row's title.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fernwick::appcore {

// What the menu is made from.
struct MenuFacts {
  std::string version;  // the running version
  std::string os;       // "linux", "windows", "darwin"
  bool checking = false;
  std::string ready;        // a version ready to install, "" when none
  std::string downloading;  // a version downloading, "" when none
  std::string download_url; // where the ready version is fetched
  // The recent documents, most recent first: id and name.
  std::vector<std::pair<std::string, std::string>> documents;
  bool recovered_changes = false;
};

struct MenuRow {
  std::string id;  // "-": a separator
  std::string kind;
  bool enabled = false;
  std::vector<MenuRow> children;
};

// The rows in order; separators never lead, follow one another or trail.
std::vector<MenuRow> MenuRows(const MenuFacts& facts);
// The title of a row.
std::string MenuTitle(const MenuRow& row, const MenuFacts& facts);

}  // namespace fernwick::appcore
