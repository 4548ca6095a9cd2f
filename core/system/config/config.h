// The settings record: the person's settings in memory, mirrored in
// <base>/fernwick/config.json.
//
// File form: one JSON object with the keys in the order of Record's members
// (records.h), two-space indentation, map keys in ascending byte order and no
// line feed after the closing brace. "startOnLogin" is always written; every
// other key only when its member is set (false, 0, "", empty list or map and
// absent optionals are left out). Unknown keys, and "mode", are read and
// dropped. The file is replaced through a private temporary file that is
// synced before the rename, and the folder is synced after it, mode 0600.
//
// Loading never fails because of what the file holds: a missing file gives
// the defaults of a fresh install, a file that does not decode is set aside
// as "config.json.corrupt-<unix seconds>" (a counter is added when that name
// is taken) and an empty record is used, and a file that decodes goes through
// thirteen repair passes, whose findings are reported in Result.
//
// Concurrency: one lock guards every member. Every public operation holds it
// for its whole run; helpers named *Locked REQUIRE it held. Two callbacks run
// under it and must not call back into the record: the folder-identity
// function during loading and the slug-taken callback during slug
// allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/clock.h"
#include "lib/base/error.h"
#include "lib/base/file_util.h"
#include "core/system/config/records.h"
#include "core/system/config/team_folders.h"

namespace fernwick::config {

// Maps a folder path to its identity text; "" when it cannot be read.
using IdentityFunc = std::function<std::string(const std::string& path)>;
// Answers whether a slug is in use by something the record does not know.
using SlugTakenFunc = std::function<bool(const std::string& slug)>;
// Answers a number below n (a random pick for word slugs).
using PickFunc = std::function<int64_t(int64_t n)>;
// n bytes from a secure random source.
using RandomSource = std::function<base::Result<std::string>(size_t n)>;

// The environment variable that names the configuration base folder.
inline constexpr std::string_view kConfigBaseEnv = "FERNWICK_CONFIG_BASE";

// Error codes of the folder operations (message and code are the same text).
inline constexpr std::string_view kServedNameInvalid = "served-name-invalid";
inline constexpr std::string_view kServedNameTaken = "served-name-taken";
inline constexpr std::string_view kServedNameRetired = "served-name-retired";
inline constexpr std::string_view kAlreadyServed = "already-served";

// The code of a load refused for a "port" that is no port (1 to 65535); the
// file is left as it is, for the person to mend.
inline constexpr std::string_view kBadPort = "bad-port";

// What loading found and repaired.
struct Result {
  bool FreshInstall = false;           // no config.json existed
  bool HadAppMode = false;             // the file had "mode": "app"
  bool PromotedLegacy = false;         // pass 1 found a legacy trusted list
  bool PinnedIdentities = false;       // pass 5 stored an identity
  bool AssignedFolderIDs = false;      // pass 4 gave or changed an id
  bool MovedFirstSite = false;         // pass 12 moved the bare slug
  bool MarkedFirstSiteOrigin = false;  // pass 13 drew the clean mark
  int64_t DroppedHelperPrograms = 0;   // pass 6
  int64_t DroppedHelperDecisions = 0;  // pass 6
  bool operator==(const Result&) const = default;
};

// Seams for tests; production uses the defaults.
struct LoadOptions {
  base::Clock* clock = nullptr;  // nullptr: the system clock
  RandomSource random;           // empty: the system's secure source
  // Fault injection for the file write of every save.
  std::function<base::Status(base::WriteStep)> write_fault;
};

// The person's choice of name as pages may be shown it.
struct Person {
  std::string ID;
  std::string Name;
  bool operator==(const Person&) const = default;
};

class Config;

// What Load and LoadFrom give: the record and what loading found.
struct Loaded {
  std::unique_ptr<Config> config;
  config::Result result;
};

// The base folder: $FERNWICK_CONFIG_BASE (made absolute), else
// $XDG_CONFIG_HOME, else ~/.config.
base::Result<std::string> BaseDir();
// The configuration folder: "fernwick" under $FERNWICK_CONFIG_BASE (made
// absolute), else $XDG_CONFIG_HOME, else ~/.config.
base::Result<std::string> Dir();
// Dir() joined with "config.json".
base::Result<std::string> Path();
// Creates Dir() with missing parents, mode 0755.
base::Status EnsureDir();
// LoadFrom with the base folder that Dir() uses.
base::Result<Loaded> Load(IdentityFunc identity);
// Loads <base>/fernwick/config.json and runs the repair passes. Fails only
// when the file exists and cannot be read, or holds a "port" outside 1 to
// 65535 (kBadPort: a written 0 too, where a missing key lets the listener
// choose).
base::Result<Loaded> LoadFrom(const std::string& base_dir, IdentityFunc identity,
                              LoadOptions opts = {});

// Returns nothing when name is a served name, else kServedNameInvalid.
base::Status ValidServedName(std::string_view name);
// The cleaned profile name, or "Enter a name.", "Use a name of 120
// characters or fewer." or "Use a name, not an email address.".
base::Result<std::string> CleanProfileName(std::string_view name);
// A new profile id: 22 characters of URL-safe base64.
base::Result<std::string> NewProfileID();
// True when id has the profile id form (8-64 of A-Za-z0-9_-).
bool ValidProfileID(std::string_view id);
// True when the profile may be shown to pages.
bool Shareable(const Profile& p);
// True when name has the helper name form.
bool ValidHelperName(std::string_view name);
// The built-in word list parsed: 355 distinct words in a fixed order.
const std::vector<std::string>& SlugWords();
// Splits a word list text at line feeds, trims, drops blanks and repeats.
std::vector<std::string> ParseSlugWords(std::string_view text);
// True for "fernwick" and "fernwick<n>" (n without leading zeros).
bool IsNumberedSlug(std::string_view slug);
// The numbered slug of site number n (n >= 2): "fernwick" and the digits of
// n - 1, so site number 2, the first that is ever given out, is "fernwick1".
std::string NumberedSlug(int64_t n);
// True for "fernwick-" and one to three words of 2-8 lower-case letters.
bool IsWordSlug(std::string_view slug);

class Config {
 public:
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // ---- The record and its file ----

  // Writes the file now, or notes a save as owed while saves are held.
  base::Status Save();
  // From now on saves only note that a save is owed. Holds nest: each
  // HoldSaves is ended by one ReleaseSaves.
  void HoldSaves();
  // Ends one hold. Once no hold is left: with flush, writes once if a save
  // was owed; the owed mark is cleared either way. While an outer hold
  // stands, what is owed waits for it.
  base::Status ReleaseSaves(bool flush);
  // Completed writes of the file since the record was made.
  int64_t Writes();
  // The path of config.json.
  std::string FilePath() const;
  // A copy of every persisted member (for tests and diagnostics).
  config::Record Snapshot();

  // ---- Trusted folders ----

  // Appends a trusted folder with a new id; false when the path is trusted.
  bool AddTrustedFolder(const std::string& path, const std::string& identity);
  // Trusts the folder under a given id; fails when the id is held elsewhere.
  base::Status TrustFolderWithID(const std::string& path, const std::string& identity,
                                 const std::string& id);
  // A new folder id, unique among trusted and served folders; nothing stored.
  base::Result<std::string> NewFolderID();
  // Removes the first trusted folder with the path; returns it (and, when
  // index is given, where it stood in the list).
  std::optional<TrustedFolder> RemoveTrustedFolder(const std::string& path, size_t* index = nullptr);
  // Puts a removed trusted folder back as it was, at index (at the end when
  // the list is shorter now); false when its path or id is trusted again.
  bool PutBackTrustedFolder(const TrustedFolder& folder, size_t index);
  // Stores a new identity; returns the previous one.
  std::optional<std::string> SetTrustedIdentity(const std::string& path, const std::string& identity);
  // Sets ownAddress; returns the previous value.
  std::optional<bool> SetTrustedOwnAddress(const std::string& path, bool on);
  // Moves the trusted folder with the id to a new path; returns it as it was.
  std::optional<TrustedFolder> RelinkTrustedFolder(const std::string& id, const std::string& path,
                                                   const std::string& identity);
  // A copy of the trusted folders.
  std::vector<TrustedFolder> TrustedFolderList();

  // ---- Served folders ----

  // A copy of the served folders.
  std::vector<ServedFolder> ServedFolderList();
  // The first served folder with the id, name or path.
  std::optional<ServedFolder> ServedFolderByID(const std::string& id);
  std::optional<ServedFolder> ServedFolderByName(const std::string& name);
  std::optional<ServedFolder> ServedFolderForPath(const std::string& path);
  // Invalid, taken or retired name, checked in that order.
  base::Status ServedNameAvailable(const std::string& name);
  // Serves a folder (trusting it too); errors as ServedNameAvailable, or
  // kAlreadyServed, or "cannot generate served folder id: ...".
  base::Result<ServedFolder> AddServedFolder(const std::string& path, const std::string& identity,
                                             const std::string& name);
  // One folder of a batch AddServedFolders adds.
  struct ServedFolderAsk {
    std::string path, identity, name;
  };
  // Serves many folders in one pass over the record (what a start that
  // serves hundreds of folders uses): one answer per ask, in order, as
  // AddServedFolder would give it had the asks been made one after another.
  std::vector<base::Result<ServedFolder>> AddServedFolders(const std::vector<ServedFolderAsk>& asks);
  // The served names taken by an entry or retired, for checking many names
  // without a walk of the record each.
  std::unordered_set<std::string> UnavailableServedNames();
  // Sets serving; false when no served folder has the id.
  bool SetServing(const std::string& id, bool on);
  // Moves a served folder; returns it as it was.
  std::optional<ServedFolder> RelinkServedFolder(const std::string& id, const std::string& path,
                                                 const std::string& identity);
  // Removes a served folder and retires its name; returns it.
  std::optional<ServedFolder> RemoveServedFolder(const std::string& id);

  // ---- Site ports and slugs ----

  // The remembered port of a site, 0 when none.
  int64_t SitePort(const std::string& key);
  void RememberSitePort(const std::string& key, int64_t port);
  // Removes the entry; returns its port (0 when none).
  int64_t ForgetSitePort(const std::string& key);
  std::map<std::string, int64_t> SitePortList();
  // The remembered slug of a site, "" when none.
  std::string SiteSlug(const std::string& key);
  // A site key holding the slug.
  std::optional<std::string> SiteKeyForSlug(const std::string& slug);
  // Remembered, retired or reported taken by the slug-taken callback.
  bool SlugInUse(const std::string& slug);
  // Gives the key the next free numbered slug and returns it.
  std::string AllocateSiteSlug(const std::string& key);
  // Remembers a slug without any check.
  void RememberSiteSlug(const std::string& key, const std::string& slug);
  // Removes the key's entry and retires its slug; returns the slug.
  std::string ForgetSiteSlug(const std::string& key);
  // Removes the key's entry without retiring the slug.
  void DropSiteSlug(const std::string& key);
  // Remembers the slug and takes it off the retired list.
  void RestoreSiteSlug(const std::string& key, const std::string& slug);
  std::string MovedFirstSiteKey();
  std::string CleanMark();
  std::map<std::string, std::string> SiteSlugList();
  // A free word slug ("" when every slug of up to three words is in use);
  // extra_taken and pick may be empty. Not remembered.
  std::string AllocateWordSlug(const SlugTakenFunc& extra_taken, const PickFunc& pick);
  // Adds the slug (trimmed, lower case) to the retired slugs.
  void RetireSlug(const std::string& slug);
  // Installs the slug-taken callback (runs under the record's lock).
  void SetSlugTaken(SlugTakenFunc taken);

  // ---- Simple settings ----

  bool StartOnLoginEnabled();
  void SetStartOnLogin(bool on);
  int64_t Port();
  void SetPort(int64_t port);
  bool SelfUpdateOff();
  void SetSelfUpdateOff(bool off);
  bool AIEditEnabled();
  void SetAIEditEnabled(bool on);
  bool AgentSessionsEnabled();
  void SetAgentSessionsEnabled(bool on);
  bool PageAppsEnabled();
  void SetPageAppsEnabled(bool on);
  // Clears an explicit false of the apps switch once; true when it did.
  bool ResetAppsSwitchOnce();
  bool DangerAppsOn();
  void SetDangerApps(bool on);
  bool AIReadAppsEnabled();
  void SetAIReadAppsEnabled(bool on);
  bool ProgramsRetiredNoticeDismissed();
  void SetProgramsRetiredNotice(bool on);
  bool RetiredProgramUsed();
  void SetRetiredProgramUsed();
  // The appearance; "system" when none is stored.
  std::string Appearance();
  void SetAppearance(const std::string& appearance);
  bool PlaygroundSeededDone();
  void SetPlaygroundSeeded(bool on);
  // The default engine and a copy of the engines map (absent without aiEdit).
  std::pair<std::string, std::optional<std::map<std::string, std::optional<std::vector<std::string>>>>>
  AIEditEngines();

  // ---- Profile ----

  // The stored profile; disabled and empty when there is none.
  config::Profile ProfileState();
  // The profile's id and name when it may be shown to pages.
  std::optional<Person> SharedPerson();
  // Checks, stores and saves a new profile.
  base::Status UpdateProfile(bool enabled, const std::string& id, const std::string& name);

  // ---- Listen port, former ports, opening files, offline copies ----

  // Makes port the configured port; the old one joins the former ports
  // (at most four kept, none equal to the new port).
  void MovePort(int64_t port);
  // Undo of MovePort: puts back the port and the former list as read before.
  void RestorePort(int64_t port, std::optional<std::vector<int64_t>> former);
  // A copy of the former ports; absent when the record has no list.
  std::optional<std::vector<int64_t>> FormerPortList();
  // Removes every entry equal to port.
  void ForgetFormerPort(int64_t port);
  void SetStopOpeningFiles(bool on);
  bool StoppedOpeningFiles();
  void SetHTMLOpenWith(bool on);
  bool HTMLOpenWith();
  void SetOfflineCopies(bool on);
  bool OfflineCopies();
  // "500mb", "2gb" or "10gb".
  std::string OfflineSpace();
  config::OfflineSettings OfflineSettings();
  void SetOfflineSettings(const config::OfflineSettings& s);

  // ---- Built-in programs ----

  bool BuiltinOn(const std::string& name);
  void SetBuiltinOn(const std::string& name, bool on);
  bool BuiltinAllTrusted(const std::string& name);
  void SetBuiltinAllTrusted(const std::string& name, bool on);
  bool BuiltinAllowed(const std::string& name, const std::string& doc);
  bool BuiltinRemoved(const std::string& name, const std::string& doc);
  // Sorted copies of the allowed and the taken-away documents.
  std::vector<std::string> BuiltinDocuments(const std::string& name);
  std::vector<std::string> BuiltinRemovedDocuments(const std::string& name);
  // Allows the document (at most 512 kept, the oldest dropped).
  void AllowBuiltin(const std::string& name, const std::string& doc);
  // Takes the document's allowance away; returns the documents taken away.
  std::vector<std::string> ForgetBuiltin(const std::string& name, const std::string& doc);
  // Takes every allowance away and clears allTrusted.
  std::vector<std::string> ForgetBuiltinAll(const std::string& name);
  // Removes the document ("" : all) from the taken-away list.
  void AskBuiltinAgain(const std::string& name, const std::string& doc);
  // A copy of the whole record of a built-in program.
  std::optional<BuiltinProgram> BuiltinGrant(const std::string& name);
  // Puts back a record as BuiltinGrant gave it.
  void RestoreBuiltin(const std::string& name, BuiltinProgram record);

  // ---- AI-edit engine settings ----

  std::map<std::string, std::string> AIEditModels();
  std::map<std::string, std::string> AIEditEfforts();
  // Stores a model name (trimmed; "" removes); refuses names that are not
  // one word of at most 100 bytes.
  base::Status SetAIEditModel(const std::string& engine, const std::string& model);
  void SetAIEditEffort(const std::string& engine, const std::string& effort);
  void SetAIEditDefault(const std::string& engine);
  // Stores the engine's command words; returns the list held before.
  std::optional<std::vector<std::string>> SetAIEditEngine(const std::string& engine,
                                                          std::optional<std::vector<std::string>> words);

  // ---- Helper programs and decisions ----

  base::Result<HelperProgram> AddHelperProgram(const std::string& name, const std::string& path);
  bool RestoreHelperProgram(const HelperProgram& p);
  std::optional<HelperProgram> RemoveHelperProgram(const std::string& id);
  std::optional<bool> SetHelperAnyDocument(const std::string& id, bool on);
  std::optional<std::string> SetHelperProgramPath(const std::string& id, const std::string& path);
  std::optional<HelperProgram> LookupHelperProgram(const std::string& id);
  std::vector<HelperProgram> HelperProgramList();
  // Stores an allowance; gives the decision it replaced, if any.
  base::Result<std::optional<HelperDecision>> DecideHelper(const HelperDecision& d);
  // Records a revocation; gives the decision it replaced, if any.
  base::Result<std::optional<HelperDecision>> RevokeHelperInScope(const std::string& doc,
                                                                  const std::string& name,
                                                                  const std::string& kind,
                                                                  const std::string& key);
  base::Result<std::optional<HelperDecision>> RevokeHelper(const std::string& doc, const std::string& name);
  std::optional<HelperDecision> ForgetHelperDecision(const std::string& doc, const std::string& name);
  std::vector<HelperDecision> ForgetHelperProgramDecisions(const std::string& program_id);
  // Adds decisions as given, skipping what cannot be taken; returns the count.
  int64_t RestoreHelperDecisions(const std::vector<HelperDecision>& list);
  std::vector<HelperDecision> HelperDecisionList();
  // Which program applies to the document, or which are candidates.
  std::optional<HelperResolution> ResolveHelper(const std::string& doc, const std::string& name,
                                                bool any_document, const std::string& kind,
                                                const std::string& key);

  // ---- AI-edit document allow list ----

  // Allows AI editing of the document in a team or unknown scope; gives the
  // entry it replaced, if any.
  base::Result<std::optional<AIEditDocument>> AllowAIEditDocument(const std::string& doc,
                                                                  const config::Scope& scope);
  bool AIEditDocumentAllowed(const std::string& doc, const config::Scope& scope);
  std::optional<AIEditDocument> ForgetAIEditDocument(const std::string& doc);
  bool RestoreAIEditDocument(const AIEditDocument& entry);
  std::vector<AIEditDocument> AIEditDocumentList();

  // ---- Shared folders ----

  // Records the shared switch of a folder, keyed by its identity.
  base::Status SetShared(const std::string& path, const std::string& service, bool on,
                         const IdentityFunc& identity);
  // The entry of exactly this folder.
  std::optional<SharedFolder> SharedFolderFor(const std::string& path, const IdentityFunc& identity);
  // The entry of the nearest folder at or above path (its path follows).
  std::optional<SharedFolder> NearestShared(const std::string& path, const IdentityFunc& identity);
  bool SharedOn(const std::string& doc, const IdentityFunc& identity);
  bool SharedFolderOn(const std::string& folder, const IdentityFunc& identity);

  // ---- Team folders and scopes ----

  // Records or updates the entry in team-folders.json and sets teamRecord.
  base::Status MarkTeamFolder(const TeamFolder& entry);
  // The entries of team-folders.json (none when missing or unreadable).
  std::vector<TeamFolder> TeamFolderList();
  // The bytes of team-folders.json as they are now (absent when missing),
  // and whether the record said a team record exists; for putting both back.
  struct TeamRecordCopy {
    std::optional<std::string> bytes;
    bool marked = false;
  };
  base::Result<TeamRecordCopy> CopyTeamRecord();
  // Writes team-folders.json back as copied (removes it when it was
  // missing) and puts back the team-record mark.
  base::Status RestoreTeamRecord(const TeamRecordCopy& copy);
  // Whether the record says a team record exists (what decides a scope while
  // team-folders.json is missing).
  bool TeamRecorded();
  // The scope of a path; identity may be empty.
  config::Scope ScopeOf(const std::string& path, const IdentityFunc& identity);
  // The path of team-folders.json.
  std::string TeamFoldersPath() const;

 private:
  friend base::Result<Loaded> LoadFrom(const std::string&, IdentityFunc, LoadOptions);
  explicit Config(std::string base_dir, LoadOptions opts);

  base::Status SaveLocked();
  base::Result<std::string> RandomLocked(size_t n);
  int64_t NowNanos() const;

  // Load-time repair passes, in the order loading runs them.
  bool PromoteLegacyTrusted(const IdentityFunc& identity);
  void DedupeTrustedFolders();
  void SanitizeServedFolders();
  bool AssignFolderIDs();
  bool BackfillIdentities(const IdentityFunc& identity);
  std::pair<int64_t, int64_t> NormalizeHelpers();
  int64_t NormalizeAIEditDocuments();
  void CapSitePorts();
  void RetireNamedSlugs();
  void DedupeSiteSlugs();
  void CapSiteSlugs();
  bool MoveFirstSite();
  bool MarkFirstSiteOrigin();

  base::Result<std::string> NewFolderIDLocked();
  bool AddTrustedFolderLocked(const std::string& path, const std::string& identity);
  base::Result<std::string> TrustedFolderIDLocked(const std::string& path);
  base::Status ServedNameAvailableLocked(const std::string& name);
  bool SlugInUseLocked(const std::string& slug);
  std::string AllocateSiteSlugLocked(const std::string& key);
  void RetireSlugLocked(const std::string& slug);
  BuiltinProgram& BuiltinRecordLocked(const std::string& name);
  AIEditSettings& AIEditLocked();
  std::optional<SharedFolder> FindSharedLocked(const std::string& identity);

  mutable std::mutex mu_;
  std::string base_dir_;
  int hold_saves_ = 0;  // holds not yet released
  bool save_owed_ = false;
  SlugTakenFunc slug_taken_;
  int64_t writes_ = 0;
  base::Clock* clock_;
  RandomSource random_;
  std::function<base::Status(base::WriteStep)> write_fault_;
  config::Record rec_;
};

}  // namespace fernwick::config
