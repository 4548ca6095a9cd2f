#include "app/platform/app_entries.h"

#include "app/platform/desktop_entry.h"
#include "lib/base/desktop_entry.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

constexpr std::string_view kSuffix = ".desktop";

// App ids are the core's short ids; anything else could leave the folder.
bool SafeID(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A launcher the desktop lists by itself.
bool IsDesktopEntry(const std::string& launcher) {
  return base::HasSuffix(launcher, kSuffix) && base::IsRegular(launcher);
}

std::string Keyword(std::string_view word) {
  std::string escaped = EscapeValue(word);
  return base::ReplaceAll(escaped, ";", "\\;");
}

}  // namespace

AppEntries::AppEntries(std::string folder, std::string program, std::string buildID)
    : folder_(std::move(folder)), program_(std::move(program)), prefix_(buildID + ".installed-") {}

std::string AppEntries::PathOf(const std::string& id) const {
  if (!SafeID(id)) return "";
  return folder_ + "/" + prefix_ + id + std::string(kSuffix);
}

std::string AppEntries::EntryText(const shellrules::SearchItem& item) const {
  std::string keywords;
  for (const std::string& word : item.keywords) {
    std::string k = Keyword(word);
    if (!k.empty()) keywords += k + ";";
  }
  std::string name = EscapeValue(item.title);
  if (name.empty()) name = EscapeValue(item.id);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
  text += "Comment=" + EscapeValue(item.contentDescription) + "\n";
  if (!keywords.empty()) text += "Keywords=" + keywords + "\n";
  text += "Exec=" + base::DesktopExecValue({program_, "--open-app", item.id}) + "\n";
  text += "Terminal=false\n";
  text += "X-Fernwick-Installed-App=" + item.id + "\n";
  return text;
}

void AppEntries::index(const std::vector<shellrules::SearchItem>& items) {
  (void)base::MkdirAll(folder_, 0755);
  for (const shellrules::SearchItem& item : items) {
    const std::string path = PathOf(item.id);
    if (path.empty()) continue;
    if (IsDesktopEntry(item.launcher)) {
      (void)base::Remove(path);
      continue;
    }
    const std::string text = EntryText(item);
    auto now = base::ReadFileLimited(path, 64 * 1024);
    if (now && *now == text) continue;
    base::WriteOptions opts;
    opts.mode = 0644;
    opts.sync = false;
    (void)base::WriteFileAtomic(path, text, opts);
  }
}

void AppEntries::deleteItems(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    const std::string path = PathOf(id);
    if (!path.empty()) (void)base::Remove(path);
  }
}

void AppEntries::deleteAll(const std::string& domain) {
  if (domain != shellrules::SpotlightApps::domain) return;
  auto entries = base::ListDir(folder_);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (base::HasPrefix(e.name, prefix_) && base::HasSuffix(e.name, kSuffix)) (void)base::Remove(folder_ + "/" + e.name);
  }
}

}  // namespace fernwick::app::platform
