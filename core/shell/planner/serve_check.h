// The serve check: whether a folder on disk may become a served folder under
// a given name. GatherServeFacts reads what the check needs from the disk;
// CheckServe judges those facts alone (so a caller may adjust them first);
// DefaultServedName proposes a free served name for a folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/paths/pathrel.h"
#include "core/shell/planner/serve_index.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/error.h"

namespace fernwick::appcore {

// Says whether a served name can be used (the settings' name check, or a
// caller's own): errors with the codes "served-name-taken",
// "served-name-retired" and "served-name-invalid".
using NameCheck = std::function<base::Status(const std::string& name)>;

struct ServedFolderRef {
  std::string id, name, path, identity;
  bool serving = false;
};

struct TrustedFolderRef {
  std::string id, path, identity;
  bool own_address = false;
};

struct ServeInput {
  std::string path;  // the folder to serve
  std::string name;  // the served name asked for
  std::string home;
  std::vector<std::string> protected_folders;  // never served (the configuration folder)
  std::vector<ServedFolderRef> served;
  std::vector<TrustedFolderRef> trusted;
  std::vector<std::string> local_roots;  // what the older local app serves now
  NameCheck name_free;
  std::vector<std::string> own_sync_roots;  // root ids of this program's own sync sessions
};

// Another folder related to the folder in question.
struct OtherFolder {
  pathrel::Relation relation = pathrel::Relation::kApart;  // of the folder in question to it
  std::string path;
  std::string name;  // its served name, or ""
};

// A folder holding a sync-root marker; root_id "" when the marker cannot be read.
struct SyncMarker {
  std::string folder;
  std::string root_id;
};

struct ServeFacts {
  std::string path;  // resolved (unchanged when it cannot be resolved)
  bool exists = false;
  bool is_dir = false;
  pathrel::Relation home_relation = pathrel::Relation::kApart;
  std::vector<OtherFolder> protected_folders, served, trusted, local;
  std::vector<SyncMarker> sync_markers;  // above the folder, then below it
  std::vector<std::string> own_sync_roots;
  std::optional<base::Error> name_err;
};

// Reads the disk; never fails. The folders of in's lists are related
// to the folder through an index built for this one call.
ServeFacts GatherServeFacts(const ServeInput& in);
// As above over folders indexed before (in's lists are not looked at),
// leaving out those with skip_id (when not empty): what a start that checks
// many folders uses, adding each folder it serves to the index.
ServeFacts GatherServeFacts(const ServeInput& in, const ServeIndex& others, const std::string& skip_id);
// The index of in's protected, served, trusted and local folders.
ServeIndex IndexOf(const ServeInput& in);
// None when the folder may be served under the name.
std::optional<shellapi::Refusal> CheckServe(const ServeFacts& facts);
// The refusal for an error of a served-name check (matched through wrapping).
std::optional<shellapi::Refusal> NameRefusal(const std::optional<base::Error>& err);
// The first free served name made from base ("folder" when base gives
// none), else with "-2" ... "-99"; "" when none is free.
std::string DefaultServedName(std::string_view base, const NameCheck& check);
// base in lower case, runs of other characters than a-z and 0-9 as one "-",
// cut to room bytes, without a leading or trailing "-".
std::string ServedNameFrom(std::string_view base, size_t room);

}  // namespace fernwick::appcore
