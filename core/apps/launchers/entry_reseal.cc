#include "core/apps/launchers/entry_reseal.h"

#include <chrono>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

std::string StagedEntryPath(const std::string& entry) {
  return fp::Join(fp::Dir(entry), "." + fp::Base(entry) + ".reseal");
}

base::Result<std::string> StageDesktopEntry(const std::string& entry, const DesktopSpec& spec) {
  const std::string staged = StagedEntryPath(entry);
  base::WriteOptions opts;
  opts.mode = 0644;
  opts.sync = true;
  TRY(base::WriteFileAtomic(staged, DesktopEntryText(spec), opts));
  return staged;
}

bool RemoveStagedEntry(const std::string& entry) {
  const std::string staged = StagedEntryPath(entry);
  if (!base::Exists(staged)) return false;
  return static_cast<bool>(base::Remove(staged));
}

namespace {

// A desktop-entry string with its escapes undone.
std::string Unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

std::string KeepCustomIcon(const std::string& entry, const std::string& own_icon) {
  std::string icon = Unescape(DesktopValue(entry, "Icon"));
  return icon.empty() ? own_icon : icon;
}

void RefreshDesktopCache(const std::string& folder) {
  if (auto tool = base::LookPath("update-desktop-database"); tool) {
    (void)base::Run({*tool, "-q", folder}, "", std::chrono::seconds(30));
  }
}

}  // namespace fernwick::pageapps
