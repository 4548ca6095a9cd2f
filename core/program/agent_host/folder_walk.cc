#include <sys/stat.h>

#include <vector>

#include "core/program/agent_host/agent_parts.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {
namespace {

namespace fp = base::filepath;

// Returns false once the walk is to end.
bool Walk(const std::string& dir, const std::string& rel, const base::Context& ctx, const std::function<bool()>& stop,
          const std::function<void(const std::string&, const std::string&)>& visit) {
  auto entries = base::ListDirInfo(dir);
  if (!entries) return true;  // an unreadable folder is skipped whole
  for (const base::DirEntryInfo& e : *entries) {
    if (stop() || ctx.Done()) return false;
    if (base::HasPrefix(e.name, ".")) continue;
    std::string abs = fp::Join(dir, e.name);
    std::string sub = rel.empty() ? e.name : rel + "/" + e.name;
    if (S_ISDIR(e.info.mode)) {
      if (!Walk(abs, sub, ctx, stop, visit)) return false;
    } else if (S_ISREG(e.info.mode) && DocumentName(e.name)) {
      visit(sub, abs);
    }
  }
  return true;
}

}  // namespace

bool DocumentName(std::string_view name) {
  std::string lower = base::ToLower(name);
  return base::HasSuffix(lower, ".html") || base::HasSuffix(lower, ".fernwick");
}

void WalkAgentFolder(const std::string& root, const base::Context& ctx, const std::function<bool()>& stop,
                     const std::function<void(const std::string& rel, const std::string& abs)>& visit) {
  auto info = base::Stat(root);
  if (!info || !S_ISDIR(info->mode)) return;
  Walk(root, "", ctx, stop, visit);
}

}  // namespace fernwick::flows
