// The records kept inside the settings record (config.json) and its sibling
// files: trusted and served folders, helper programs and decisions, AI-edit
// settings and allow entries, built-in program grants, the profile, shared
// folders and scopes.
//
// Member names are the keys' names in code; which keys are always written and
// which are left out when unset is the business of record_json.cc, which
// writes every record with its keys in the order of the members below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::config {

// Where a document stands for team decisions: "local" (empty key), "team"
// ("team:" + the team's key) or "unknown" ("unknown").
struct Scope {
  std::string Kind;  // "kind", left out when empty
  std::string Key;   // "key", left out when empty
  bool operator==(const Scope&) const = default;
};

// One entry of "workspaceFolders": a folder whose pages the person trusts.
struct TrustedFolder {
  std::string ID;        // 16 lower-case hex digits; left out when empty
  std::string Path;      // absolute path, always written
  std::string Identity;  // folder identity when trusted; left out when empty
  bool OwnAddress = false;  // keeps a site of its own; left out when false
  bool operator==(const TrustedFolder&) const = default;
};

// One entry of "servedFolders": a folder published under a served name.
struct ServedFolder {
  std::string ID;        // equal to the trusted folder's id at the same path
  std::string Name;      // served name (host label)
  std::string Path;
  std::string Identity;  // left out when empty
  bool Serving = false;
  bool operator==(const ServedFolder&) const = default;
};

// One entry of "helperPrograms".
struct HelperProgram {
  std::string ID;    // 32 lower-case hex digits
  std::string Name;  // helper name pages ask for
  std::string Path;  // the program's file path
  bool AnyDocument = false;  // left out when false
  int64_t AddedAt = 0;       // Unix nanoseconds
  bool operator==(const HelperProgram&) const = default;
};

// One entry of "helperDecisions": an allowance (Allowed, Program set) or a
// revocation (Revoked, no Program).
struct HelperDecision {
  std::string Document;
  std::string Name;
  std::string Program;  // left out when empty
  bool Allowed = false;  // always written
  bool Revoked = false;  // left out when false
  int64_t DecidedAt = 0;  // Unix nanoseconds
  config::Scope Scope;    // left out when both texts are empty
  bool operator==(const HelperDecision&) const = default;
};

// The answer of Config::ResolveHelper; never stored.
struct HelperResolution {
  bool Decided = false;
  bool Allowed = false;
  bool Revoked = false;
  HelperProgram Program;  // the program that applies, or the only candidate
  std::vector<HelperProgram> Candidates;
  bool operator==(const HelperResolution&) const = default;
};

// "aiEdit": AI editing through outside coding agents.
struct AIEditSettings {
  std::optional<bool> Enabled;  // absent counts as on
  std::string Default;          // default engine id
  // Engine id to command words; an entry may hold no list (written as null).
  std::map<std::string, std::optional<std::vector<std::string>>> Engines;
  std::map<std::string, std::string> Models;
  std::map<std::string, std::string> Efforts;
  std::optional<bool> AgentSessions;  // absent counts as on
  bool operator==(const AIEditSettings&) const = default;
};

// One entry of "aiEditDocuments": AI editing allowed for one document in the
// scope it was decided in ("team" or "unknown").
struct AIEditDocument {
  std::string Document;
  config::Scope Scope;
  int64_t DecidedAt = 0;  // Unix nanoseconds
  bool operator==(const AIEditDocument&) const = default;
};

// One value of "builtinPrograms" (keyed by the built-in program's name).
struct BuiltinProgram {
  bool On = false;           // always written (new records start on)
  bool AllTrusted = false;   // left out when false
  std::vector<std::string> Documents;  // allowed documents, oldest first
  std::vector<std::string> Removed;    // taken-away documents, oldest first
  bool operator==(const BuiltinProgram&) const = default;
};

// "profile": the person's name as shown to pages.
struct Profile {
  bool Enabled = false;  // always written
  std::string ID;        // left out when empty
  std::string Name;      // left out when empty
  bool operator==(const Profile&) const = default;
};

// One entry of "sharedFolders": the shared switch of a folder inside a
// file-sharing service, keyed by the folder's identity.
struct SharedFolder {
  std::string Path;
  std::string Identity;
  std::string Service;
  bool On = false;
  std::string At;  // RFC 3339 UTC with fractions of a second
  bool operator==(const SharedFolder&) const = default;
};

// The offline-copy keys read and written as one (never stored as such).
struct OfflineSettings {
  std::string Mode = "default";  // "default" or "full"
  std::string Space = "500mb";   // "500mb", "2gb" or "10gb"
  bool Limited = false;
  bool Images = true;
  bool Video = true;
  bool Audio = true;
  int64_t LimitMB = 0;  // 0: no limit
  bool operator==(const OfflineSettings&) const = default;
};

// Every persisted member of the settings record, in the order of the keys of
// config.json. Plain data: the Config class guards it with its lock.
struct Record {
  // Made, copied, moved and ended in records.cc alone, not in every unit that keeps one.
  Record() noexcept;
  Record(const Record&);
  Record(Record&&) noexcept;
  Record& operator=(const Record&);
  Record& operator=(Record&&) noexcept;
  ~Record();

  bool StartOnLogin = false;                       // "startOnLogin", always written
  int64_t ListenPort = 0;                          // "port"
  std::optional<std::vector<int64_t>> FormerPorts; // "formerPorts"
  std::map<std::string, std::string> SiteSlugs;    // "siteSlugs"
  std::vector<std::string> RetiredSlugs;           // "retiredSlugs"
  int64_t NextSiteNumber = 0;                      // "nextSiteNumber"
  std::string MovedFirstSite;                      // "movedFirstSite"
  std::string DashboardCleanMark;                  // "dashboardCleanMark"
  std::map<std::string, int64_t> SitePorts;        // "sitePorts"
  std::vector<TrustedFolder> TrustedFolders;       // "workspaceFolders"
  std::vector<std::string> LegacyTrusted;          // "trustedFolders"
  std::vector<ServedFolder> ServedFolders;         // "servedFolders"
  std::vector<std::string> RetiredServedNames;     // "retiredServedNames"
  std::vector<HelperProgram> HelperPrograms;       // "helperPrograms"
  std::vector<HelperDecision> HelperDecisions;     // "helperDecisions"
  std::optional<AIEditSettings> AIEdit;            // "aiEdit"
  std::vector<AIEditDocument> AIEditDocuments;     // "aiEditDocuments"
  std::map<std::string, BuiltinProgram> BuiltinPrograms;  // "builtinPrograms"
  bool StopOpeningFiles = false;                   // "stopOpeningFiles"
  bool HTMLOpenWithOff = false;                    // "htmlOpenWithOff"
  bool OfflineCopiesOff = false;                   // "offlineCopiesOff"
  std::string OfflineSpaceSetting;                 // "offlineSpace"
  std::string OfflineMode;                         // "offlineMode"
  bool OfflineLimited = false;                     // "offlineLimited"
  bool OfflineNoImages = false;                    // "offlineNoImages"
  bool OfflineNoVideo = false;                     // "offlineNoVideo"
  bool OfflineNoAudio = false;                     // "offlineNoAudio"
  int64_t OfflineLimitMB = 0;                      // "offlineLimitMB"
  std::optional<config::Profile> Profile;          // "profile"
  std::string AppearanceSetting;                   // "appearance"
  std::string Updates;                             // "updates"
  bool TeamRecord = false;                         // "teamRecord"
  bool PlaygroundSeeded = false;                   // "playgroundSeeded"
  std::optional<bool> PageApps;                    // "pageApps"
  bool AIReadApps = false;                         // "aiReadApps"
  bool AppsSwitchReset = false;                    // "appsSwitchReset"
  bool DangerApps = false;                         // "dangerApps"
  std::vector<SharedFolder> SharedFolders;         // "sharedFolders"
  bool ProgramsRetiredNotice = false;              // "programsRetiredNotice"
  bool ProgramsRetiredUsed = false;                // "programsRetiredUsed"
  bool operator==(const Record&) const;
};

}  // namespace fernwick::config
