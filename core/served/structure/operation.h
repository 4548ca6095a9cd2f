// One structure operation on a served folder: folders made, the trash
// emptied, or documents and folders moved, trashed or duplicated, each
// kind with its fixed rules (served::StructureKindOf).
//
// The whole operation holds the bulk gate of the path locks, so no document
// write of any served folder runs beside it. While the live-room service is
// attached (a link that is not detached) the steps are put before it first:
// a refusal, or a service that cannot be asked, changes nothing on disk.
// Steps run in order and stop at the first failure; completed steps stay.
// After the steps the outcome is settled with the service; then every moved
// or trashed entry's page state is moved or dropped, its history follows a
// move (a trashed document's stays), and the hooks are told, which move or
// retire the document's save token.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/storage/clock.h"
#include "core/served/structure/answer.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/write_kinds.h"
#include "core/served/service_link/link.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::structure {

class Consultation;

// Told, with the folder's root id, after an entry moved, was trashed or was
// duplicated; each may be empty.
struct Hooks {
  std::function<void(const std::string& root, const std::string& from, const std::string& to, bool dir)> onStructure;
  std::function<void(const std::string& root, const std::string& from, bool dir)> onRetire;
  std::function<void(const std::string& root, const std::string& from, const std::string& to)> onCopy;
};

struct Config {
  std::string base_dir;  // the served folder's real path
  std::string root_id;
  std::shared_ptr<servicelink::ServiceLink> link;  // may be null: no service
  Hooks hooks;
  // Where the operation's log lines go; standard error with a time stamp
  // when empty.
  std::function<void(std::string_view line)> log;
  // The time of free names and of history set aside; the system's when its
  // functions are empty.
  served::Clock clock;
  // The locks whose bulk gate the operation holds; the process-wide ones
  // when null.
  served::FilePathLocks* locks = nullptr;
};

// The steps as the live-room service is told them: {"kind","from","to"},
// each side {"name","location","canonicalPath"} with "isDir" and
// "isSymlink" on the from side, or null when its name is empty.
json::Value StructureSteps(const std::string& base_dir, std::string_view kind, const std::vector<Entry>& entries);

class Restructurer {
 public:
  explicit Restructurer(Config c);

  // Runs kind over entries (see the file comment); an error only for an
  // unknown kind ("Unknown structure kind: KIND"). An empty op_id is
  // replaced by 16 random hex digits.
  base::Result<Answer> Run(std::string_view kind, std::vector<Entry> entries, std::string op_id,
                           std::optional<std::string> op_handle);

 private:
  // How far the steps got: the count done, the error that stopped them,
  // the indices of steps carried out by copying.
  struct Progress {
    int done = 0;
    std::optional<base::Error> err;
    std::vector<int> copied;
  };

  // Puts the steps before the service; an answer when it refused or could
  // not be asked, else none and *hold is the hold to settle under.
  std::optional<Answer> Ask(Consultation& consult, std::string_view kind, const std::vector<Entry>& entries,
                            std::string* hold) const;
  Progress Duplicate(const served::StructureKind& policy, const std::vector<Entry>& entries) const;
  // Moves (or trashes) the entries; a free name is written back into them.
  Progress Move(const served::StructureKind& policy, std::vector<Entry>& entries) const;
  // Settles; false (logged, done entries marked unconfirmed) on failure.
  bool Settle(Consultation& consult, std::string_view kind, const std::string& hold,
              const std::vector<Entry>& entries, const Progress& p, const std::string& outcome, bool copying) const;
  // Page state, history and hooks of the moved or trashed entries.
  void FollowUp(std::string_view kind, const served::StructureKind& policy, const std::vector<Entry>& entries,
                const Progress& p, Answer* a) const;
  void Log(std::string_view line) const;
  int64_t NowMs() const;
  // Marks the page documents the completed entries touched unconfirmed.
  void MarkUnconfirmed(const std::vector<Entry>& done, bool copying) const;

  Config c_;
};

}  // namespace fernwick::structure
