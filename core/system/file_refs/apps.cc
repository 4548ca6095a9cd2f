#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "core/system/file_refs/macfs.h"
#include "lib/base/dirs.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::macfs {
namespace fp = base::filepath;
namespace {

// The XDG applications folders, most personal first.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> out;
  std::string data_home = base::Getenv("XDG_DATA_HOME");
  if (data_home.empty()) {
    if (auto home = base::HomeDir()) data_home = fp::Join(*home, ".local", "share");
  }
  if (!data_home.empty()) out.push_back(fp::Join(data_home, "applications"));
  std::string dirs = base::Getenv("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (const std::string& d : base::Split(dirs, ":")) {
    if (!d.empty()) out.push_back(fp::Join(d, "applications"));
  }
  return out;
}

// The bundle id a .desktop entry carries in its [Desktop Entry] group.
std::string BundleIDOf(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  bool in_entry = false;
  std::string key = std::string(kBundleIDKey) + "=";
  while (std::getline(in, line)) {
    std::string t = base::TrimSpace(line);
    if (base::HasPrefix(t, "[")) {
      in_entry = t == "[Desktop Entry]";
      continue;
    }
    if (in_entry && base::HasPrefix(t, key)) return base::TrimSpace(std::string_view(t).substr(key.size()));
  }
  return {};
}

}  // namespace

std::vector<std::string> AppsForBundleID(const std::string& bundle_id) {
  std::vector<std::string> out;
  if (bundle_id.empty()) return out;
  std::set<std::string> seen;
  for (const std::string& folder : ApplicationFolders()) {
    DIR* d = opendir(folder.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (base::HasSuffix(n, ".desktop")) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      // An entry in a more personal folder hides one of the same name.
      if (seen.count(n)) continue;
      std::string path = fp::Join(folder, n);
      if (BundleIDOf(path) == bundle_id) out.push_back(path);
    }
    seen.insert(names.begin(), names.end());
  }
  return out;
}

}  // namespace fernwick::macfs
