// Changes made outside the program, shown to the live-room service: it sees
// the document as it now is and may answer with a page to rebase onto,
// which is written through the rebase lane under the same path lock, only
// while the file is still what the service was shown.
#include <fmt/format.h>

#include "core/served/commits/commit_host.h"
#include "core/served/commits/consultation.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/write_kinds.h"

namespace fernwick::commits {

std::optional<std::pair<std::string, std::string>> CommitHost::ObserveOutside(const std::string& event,
                                                                             const std::string& name) {
  servicelink::ServiceLink* link = service ? service->Active() : nullptr;
  if (!link || !IsPageDocument(name) || !registry_) return std::nullopt;
  auto say = [&](const std::string& what) {
    if (log) log(fmt::format("observe {}: {}", name, what));
  };
  auto path = registry_->ResolveControlWrite(name);
  if (!path) {
    say(path.error().message());
    return std::nullopt;
  }
  served::HeldLock held = locks_->Lock(*path);
  if (link->unconfirmed().Has(*path)) return std::nullopt;
  auto snapshot = DocumentSnapshot(base_dir_, name, *path);
  if (!snapshot) {
    say(snapshot.error().message());
    return std::nullopt;
  }
  Consultation::Head head;
  head.op_id = served::RandomHexId(8);
  head.root = root_id_;
  head.base = base_dir_;
  head.name = name;
  head.canonical_path = *path;
  head.lane = "observe";
  head.origin = "external";
  Consultation c(*link, head);
  auto answer = c.Observe(event, *snapshot);
  if (!answer) {
    c.End(answer.error());
    say(answer.error().message());
    return std::nullopt;
  }
  if (answer->action != "rebase") return std::nullopt;
  auto page = DecodeBytesValue(*answer->logical);
  if (!page) {
    say(page.error().message());
    return std::nullopt;
  }
  // The rebase holds only while the file is what the service was shown;
  // a file that vanished has no checksum, which no file matches.
  CommitRequest req;
  req.Kind = "external-rebase";
  req.Name = name;
  req.Bytes = std::move(*page);
  req.Text = true;
  req.OpID = head.op_id;
  req.Expected = CommitExpectation{"checksum", std::string((*snapshot)["checksum"].StringOr(""))};
  const auto kind = served::WriteKindOf(req.Kind);
  if (!kind) return std::nullopt;
  auto res = CommitLocked(req, kind->lane, kind->origin, *path);
  if (!res) {
    say("rebase: " + res.error().message());
    return std::nullopt;
  }
  if (res->Outcome != kCommitted) return std::nullopt;
  return std::pair{*path, res->Stored.str()};
}

}  // namespace fernwick::commits
