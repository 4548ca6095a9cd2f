// The write-back of a person's choice on a data-loss notice: worked out on
// the page's guard queue (guard_link/) without the document's write lock,
// then written as a data edit under it, published and told to the tabs.
#include "core/pages/writeback/guard_writeback.h"

#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/pages/data/data_write.h"
#include "core/history/versions/keys.h"

namespace fernwick::server::guard_writeback {

base::Result<dataguard::ResolveResult> GuardWriteBack::ResolveGuard(const std::shared_ptr<session::File>& docp,
                                                            std::string_view id, std::string_view choice,
                                                            std::string_view host) const {
  session::File& doc = *docp;
  const std::string path = doc.Path();
  std::string key;
  {
    std::lock_guard<session::File> lock(doc);
    key = doc.HistoryKey();
  }
  if (key.empty()) return std::unexpected(dataguard::NoPendingError());
  // What the choice writes is worked out on the page's guard queue without
  // the write lock, so saves and serves of the page go on meanwhile.
  const std::string current = TRY(site_.ReadRegisteredFile(path));
  dataguard::ResolvePlan plan = TRY(parts_.guard_link.Guard().PlanResolve(key, path, id, choice, current));
  if (!plan.Bytes) {
    parts_.save.EndProvisional(key, path, doc.Rel());
    parts_.guard_link.TellResolved(doc, plan.Result.ID);
    return plan.Result;
  }

  std::unique_lock<session::File> lock(doc);
  doc.WaitPublications();
  if (TRY(site_.ReadRegisteredFile(path)) != current) {
    return base::Fail("dataguard: the page changed while the choice was worked out; choose again");
  }
  // The page as it is now stays in the history before it is replaced.
  const StoredPage stored{std::make_shared<const std::string>(current), versions::Hash(current)};
  if (auto kept = parts_.save.KeepVersion(key, path, current, stored.hash); !kept)
    return base::FailWrap("back up the current document", kept.error());
  // Written as a data edit: stored form, format floor, admission, folded
  // commit record, versions, atomic write, page state.
  DataCommit commit = parts_.data.CommitDataEdit(doc, stored, std::move(*plan.Bytes), false,
                                     host.empty() ? site_.Host() : std::string(host), false);
  if (commit.refused) return base::Fail(fmt::format("server: {}", commit.refused->body.message), "data_refused");
  if (commit.failed) return base::Fail(*commit.failed);
  const std::string& written = *commit.written;
  plan.Bytes = written;
  const std::string& hash = commit.hash;
  parts_.guard_link.NoteSeen(key, hash);
  // Queued before the lock is let go: no later write of the page is judged first.
  dataguard::Guard::Finishing finishing = parts_.guard_link.Guard().FinishResolve(key, path, std::move(plan));
  parts_.save.EndProvisional(key, path, doc.Rel());
  doc.NoteWriteFromOutsideTabs();
  if (parts_.live.notices()) {
    parts_.live.notices()->AcceptServerReplacement(doc, WrittenFile{std::nullopt, hash});
    const std::string page_url = "http://" + site_.Host() + "/" + doc.Rel();
    parts_.live.notices()->PublishExternalChange(doc, doc.BaseName() + " was restored", parts_.live.ForBrowserFile(doc, written, key, page_url),
                                 hash.substr(0, 16));
  }
  lock.unlock();
  if (commit.publish) parts_.save.QueuePublication(docp, key, commit.written, hash, stored.bytes, stored.hash);
  auto result = TRY(finishing.Wait());
  if (site_.hooks().Saved) site_.hooks().Saved(doc.Path(), written);
  parts_.guard_link.TellResolved(doc, result.ID);
  return result;
}

}  // namespace fernwick::server::guard_writeback
