// The two callbacks through which the shared outside-change watcher reaches
// a site: the guard looks at the changed page, and the host hears of it.
// The watcher is shared by every site, so only the site whose registry maps
// the path to this very document acts.
#include "core/pages/writeback/guard_writeback.h"

namespace fernwick::server::guard_writeback {

void GuardWriteBack::ObserveExternalChange(session::File& doc, const std::string& key, std::string_view bytes) const {
  auto mine = site_.Sessions()->LookupByPath(doc.Path());
  if (!mine || mine.get() != &doc) return;
  // An outside change has no previous bytes of its own: the guard takes
  // them from the history.
  parts_.guard_link.ObserveWrite(mine, key, std::nullopt, "external", std::string(bytes), std::nullopt);
}

void GuardWriteBack::TellExternalChange(session::File& doc, const std::string& path, std::string_view bytes) const {
  if (!site_.hooks().ExternalWrite) return;
  auto mine = site_.Sessions()->LookupByPath(path);
  if (!mine || mine.get() != &doc) return;
  site_.hooks().ExternalWrite(path, bytes);
}

}  // namespace fernwick::server::guard_writeback
