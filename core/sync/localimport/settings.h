// Corvanta Local's settings.json (version 2), read afresh at every call.
// Unknown keys are ignored and a missing key leaves its zero value:
//   {"settingsVersion": 2, "deviceId": "...", "actor": {"id": 7, "username": "alice"},
//    "roots": [{"id": "r1", "kind": "team", "path": "/home/a/Notes", "port": 4001,
//               "formerAccount": {...}}],
//    "syncSessions": [{"id": "s1", "rootId": "r1", "accountId": 9, "kind": "personal",
//                      "legacyMetaDir": null}],
//    "helperPrograms": [{"id": "p1", "name": "Tool", "path": "/usr/bin/tool",
//                        "anyDocument": false, "addedAt": 1714558830123}],
//    "helperDecisions": [{"document": "/home/a/Notes/a.html", "name": "Tool",
//                         "program": "/usr/bin/tool", "allowed": true, "decidedAt": 0}]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::localimport {

struct Actor {
  int64_t id = 0;
  std::string username;
};

struct Root {
  std::string id;
  std::string kind;
  std::string path;
  int64_t port = 0;
  std::string former_account;  // raw JSON text; empty when absent
  // kind "team", or a formerAccount that is present, non-empty and not null.
  bool WasTeam() const;
};

struct Session {
  std::string id;
  std::string root_id;
  int64_t account_id = 0;
  std::string kind;
  std::string legacy_meta_dir;  // empty for null or absent
  bool Legacy() const { return !legacy_meta_dir.empty(); }
  // The bookkeeping path under a sync-meta folder: legacyMetaDir, else
  // "v2/<id>".
  std::string MetaRel() const;
};

struct Program {
  std::string id;
  std::string name;
  std::string path;
  bool any_document = false;
  int64_t added_at = 0;  // Unix ms
};

struct Decision {
  std::string document;
  std::string name;
  std::string program;
  bool allowed = false;
  int64_t decided_at = 0;  // Unix ms
};

struct Settings {
  int64_t settings_version = 0;
  std::string device_id;
  std::optional<Actor> actor;
  std::vector<Root> roots;
  std::vector<Session> sessions;
  std::vector<Program> programs;
  std::vector<Decision> decisions;

  // The allowed decisions naming a program whose document lies inside one
  // of folders, in file order. A document lies inside a folder when its path
  // is the folder's, "/" and a name that the kernel resolves beneath the
  // folder, through no link, to a regular file; so "<folder>/../x.html" or a
  // name passing a link does not. Allowed decisions whose path names a
  // folder that way but that lie inside none are counted in *left_out.
  std::vector<Decision> AllowsIn(const std::vector<std::string>& folders, int64_t* left_out = nullptr) const;
  // The first session syncing root_id, or nullptr.
  const Session* SessionFor(std::string_view root_id) const;
};

inline constexpr std::string_view kNotSetUp = "Corvanta Local is not set up here";
inline constexpr std::string_view kOlderVersion = "Corvanta Local's settings are from an older version";

// settings.json of the user-data folder; kNotSetUp when it is missing,
// "settings.json: <parser message>" when it does not parse, kOlderVersion
// unless settingsVersion is 2.
base::Result<Settings> ReadSettings(const std::string& user_data);

}  // namespace fernwick::localimport
