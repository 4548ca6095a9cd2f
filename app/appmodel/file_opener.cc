#include "app/appmodel/file_opener.h"

#include <algorithm>

#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "lib/base/filepath.h"

namespace fernwick::app::appmodel {

void FileOpener::open(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (ready_) {
      openNow(p);
    } else if (std::find(pending_.begin(), pending_.end(), p) == pending_.end()) {
      pending_.push_back(p);
    }
  }
}

void FileOpener::hostReady() {
  ready_ = true;
  std::vector<std::string> taken = std::move(pending_);
  pending_.clear();
  for (const std::string& p : taken) openNow(p);
}

// Each open runs in a task of its own, started in order; nobody waits for
// it, so a refusal never reaches onRefused inside open or hostReady.
void FileOpener::openNow(const std::string& path) {
  auto model = model_.lock();
  if (!model) return;
  std::weak_ptr<FileOpener> weak = weak_from_this();
  model->loop().Post([model, weak, path] {
    model->run(HostAction{HostAction::openFile{path}}, false, [weak, path](HostOutcome outcome) {
      auto self = weak.lock();
      if (!self) return;
      const auto* r = std::get_if<HostOutcome::refused>(&outcome.value);
      if (!r || r->refusal.code == "duplicate" || r->refusal.code == "queued") return;
      if (self->onRefused) self->onRefused(base::filepath::Base(path), r->refusal);
    });
  });
}

}  // namespace fernwick::app::appmodel
