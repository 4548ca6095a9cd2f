// Publishing a written page into its history after the save road let go of
// the document, and sweeping what a crash left beside a document.
#include "core/pages/save/save_road.h"

#include "core/history/atomic_save/atomic_write.h"
#include "core/history/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/pass_times.h"

namespace fernwick::server::save {
namespace {

base::PassTime settle_pass("publish.settle");
base::PassTime backup_pass("publish.backup");
base::PassTime prune_pass("publish.prune");

}  // namespace

SaveRoad::SaveRoad(const site::Site& site, Parts parts, Needs needs)
    : site_(site), parts_(parts), needs_(std::move(needs)) {}

SaveRoad::~SaveRoad() = default;

void SaveRoad::QueuePublication(const std::shared_ptr<session::File>& doc, const std::string& key,
                              std::shared_ptr<const std::string> written, std::string written_hash,
                              std::shared_ptr<const std::string> replaced, std::string replaced_hash, bool settle) {
  // Ends the publication when the job has run, or was dropped unrun.
  struct Done {
    explicit Done(std::shared_ptr<session::File> d) : doc(std::move(d)) {}
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
    ~Done() { doc->EndPublication(); }
    std::shared_ptr<session::File> doc;
  };
  auto done = std::make_shared<Done>(doc);
  auto job = [this, done, key, written = std::move(written), written_hash = std::move(written_hash),
              replaced = std::move(replaced), replaced_hash = std::move(replaced_hash), settle] {
    const std::string path = done->doc->Path();
    if (settle) {
      base::TimedPass timed(settle_pass);
      if (auto s = site_.version_store()->SettlePageState(key, path, *written, written_hash); !s)
        Logf("Could not settle page state for {}: {}", done->doc->Rel(), s.error().message());
    }
    std::optional<base::TimedPass> backup_timed(std::in_place, backup_pass);
    versions::PublishHints hints{written_hash, std::nullopt, replaced_hash};
    if (!replaced_hash.empty()) hints.previous = std::string_view(*replaced);
    if (auto b = site_.version_store()->Backup(key, path, *written, hints); !b)
      Logf("Backup failed for {}: {}", done->doc->Rel(), b.error().message());
    backup_timed.reset();
    base::TimedPass prune_timed(prune_pass);
    site_.version_store()->MaybePrune(key, path);
  };
  publish_queue_->Do(key, std::move(job));
}

void SaveRoad::SweepLeftoversOnce(session::File& doc, const std::string& path) const {
  if (!doc.FirstLoad()) return;
  if (const int n = docwrite::SweepTemps(base::filepath::Dir(path)); n > 0)
    Logf("Removed {} unfinished save file(s) beside {}", n, doc.Rel());
}

}  // namespace fernwick::server::save
