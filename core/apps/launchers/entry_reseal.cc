#include "core/apps/launchers/entry_reseal.h"

#include <chrono>

#include "lib/base/desktop_entry.h"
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

std::string KeepCustomIcon(const std::string& entry, const std::string& own_icon) {
  std::string icon = base::DesktopUnescape(DesktopValue(entry, "Icon"));
  return icon.empty() ? own_icon : icon;
}

void RefreshDesktopCache(const std::string& folder) {
  if (auto tool = base::LookPath("update-desktop-database"); tool) {
    (void)base::Run({*tool, "-q", folder}, "", std::chrono::seconds(30));
  }
}

}  // namespace fernwick::pageapps
