// The tier store: everything the core remembers about trusting single
// documents, one small JSON file per fact in one folder ("trust" in the
// configuration folder):
//
//   code/<hash>        CodeRecord: this code identity is trusted anywhere
//   mine/<path key>    MineRecord: the document is the person's own
//   seen/<path key>    SeenRecord: its first sight
//   answer/<path key>  AnswerRecord: the person's last answer for it
//   developer          a CodeRecord; present means developer mode is on
//   upgrade.json       Upgrade: written once, at the first start
//   .tmp-<hex>         a record being written, beside its target
//
// Records are written whole to a ".tmp-" file and renamed into place (not
// synced); a first sight is made by a hard link, so of two racing first
// sights exactly one is recorded. There is no lock and no cache: any task
// and any process may call anything at once, and the last rename wins.
//
// Paths are keyed by their canonical form (absolute, cleaned, links resolved
// when the path exists, lower-cased only where the volume ignores case) and
// the path key is the SHA-256 of it in lower-case hex. A record counts only
// when it parses and its path equals the canonical path asked for.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trust/tiers/records.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::tier {

inline constexpr std::string_view kNotCodeHashText = "tier: not a code set hash";
inline constexpr std::string_view kAllowNeedsCodeText = "tier: an allow needs the code set it was given for";

// The canonical form of a document path (see the top of this file).
std::string CanonicalPath(std::string_view path);
// A path as the trust records of the program area take it: links resolved
// and cleaned; when that fails (the file does not exist yet), made absolute
// and cleaned; when even that fails, cleaned as given.
std::string ClosedPath(std::string_view path);
// The SHA-256 of the canonical path, 64 lower-case hexadecimal digits.
std::string PathKey(std::string_view path);
// Whether hash is exactly 64 characters of 0-9 and a-f.
bool IsCodeHash(std::string_view hash);

class Store {
 public:
  // Makes folder and its four subfolders (mode 0700) where missing and
  // sweeps ".tmp-" files that a crash left more than an hour ago.
  static base::Result<Store> Open(const std::string& folder, base::Clock& clock = base::SystemClock());

  const std::string& dir() const { return dir_; }

  base::Status TrustCode(std::string_view hash, std::string_view how) const;
  bool CodeTrusted(std::string_view hash) const;
  // TrustCode, then adds hash to the path's mine record when it has one.
  base::Status TrustCodeViaPath(std::string_view hash, std::string_view path, std::string_view how) const;
  // Writes the path's mine record (keeping its codes), removes its answer.
  base::Status TrustPath(std::string_view path, bool marked, std::string_view how) const;
  std::pair<MineRecord, bool> PathTrust(std::string_view path) const;

  // Records a first sight (developer flag from the marker); true when this
  // call made the record.
  base::Result<bool> NoteSeen(std::string_view path, bool downloaded) const;
  std::pair<SeenRecord, bool> Seen(std::string_view path) const;
  // The files of the path's first-sight and mine records (whether or not
  // they exist): a record is written or removed only by replacing its file.
  std::pair<std::string, std::string> SeenAndMineFiles(std::string_view path) const;

  base::Status Allow(std::string_view path, std::string_view hash) const;
  base::Status Deny(std::string_view path) const;
  std::pair<AnswerRecord, bool> Answer(std::string_view path) const;
  // The display spelling of every denial, sorted by bytes.
  std::vector<std::string> DeniedDocuments() const;
  // Removes the path's answer when it is a denial.
  base::Status ClearDeny(std::string_view path) const;
  // Removes the path's mine and answer records and every code record (its
  // codes and hash) that no other mine record lists. The seen record stays.
  base::Status Forget(std::string_view path, std::string_view hash) const;

  base::Status SetDeveloper(bool on) const;
  bool Developer() const;

  // Writes upgrade.json unless one already parses.
  base::Status MarkUpgrade(const std::vector<std::string>& folders) const;
  std::pair<tier::Upgrade, bool> Upgrade() const;

  // Moves the mine, seen and answer records at or under old to new.
  base::Status Rebind(std::string_view old_path, std::string_view new_path) const;
  // Gives copy the source's first-sight flags when copy was never seen.
  base::Status NoteCopy(std::string_view source, std::string_view copy) const;

  // The verdict for a document (never writes).
  Verdict Of(const Input& in) const;
  // Records a first sight and, at that moment, may make the document the
  // person's own (a copy of trusted code, developer mode, or the upgrade).
  base::Status Note(const Sight& s) const;

 private:
  Store(std::string dir, base::Clock* clock) : dir_(std::move(dir)), clock_(clock) {}

  int64_t Now() const;
  std::string File(std::string_view kind, std::string_view key) const;
  base::Status Write(const std::string& file, std::string_view bytes) const;
  base::Result<bool> NoteSeenWith(std::string_view path, bool downloaded, bool developer,
                                  bool broken_signature) const;
  bool PathListsCode(std::string_view hash, std::string_view canonical) const;
  base::Status RebindKind(std::string_view kind, const std::string& old_path, const std::string& new_path) const;
  bool UpgradeCovers(std::string_view path, base::SysTime changed) const;

  std::string dir_;
  base::Clock* clock_;
};

}  // namespace fernwick::tier
