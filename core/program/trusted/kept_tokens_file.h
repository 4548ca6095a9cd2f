// "save-tokens.json": the save permission kept across restarts, as records.
//
// One compact JSON object: {"schema":1,"port":P,"sites":[...],"folders"?:
// [...]} with each site {"key","slug","anchor","trusted","files":[{"path",
// "via","token","identity"?,"used"}],"grantedRoots"?,"grantIdentities"?} and
// each served folder {"id","name","path","pages":[{"path","token","prev"?,
// "used"}]}. Days are whole
// days since 1970-01-01 (UTC), written "YYYY-MM-DD". An entry last used 30
// days ago is fresh; 31 days ago it is dropped. At most kKeptLimit file
// and page entries are kept (the oldest go first).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {

inline constexpr size_t kKeptLimit = 1000;
inline constexpr int64_t kKeptDays = 30;

struct KeptFile {
  std::string path;
  int via = 0;
  std::string token;
  std::string identity;  // left out when empty
  std::string used;      // day text
  bool operator==(const KeptFile&) const = default;
};

struct KeptSite {
  std::string key, slug, anchor;
  bool trusted = false;
  std::vector<KeptFile> files;
  std::vector<std::string> granted_roots;
  std::map<std::string, std::string> grant_identities;
  bool operator==(const KeptSite&) const = default;
};

// A page token of a served folder: its relative path, token, previous
// paths (newest first) and day of last use.
struct KeptPage {
  std::string path, token;
  std::vector<std::string> prev;  // left out when empty
  std::string used;               // day text
  bool operator==(const KeptPage&) const = default;
};

struct KeptFolder {
  std::string id, name, path;
  std::vector<KeptPage> pages;
  bool operator==(const KeptFolder&) const = default;
};

struct KeptRecord {
  int schema = 1;
  int port = 0;
  std::vector<KeptSite> sites;
  std::vector<KeptFolder> folders;  // left out when empty
};

// The day number of a Unix time, and a day's text and back.
int64_t DayOf(int64_t unix_seconds);
std::string DayString(int64_t day);
std::optional<int64_t> ParseDay(std::string_view text);
// Whether an entry used on the day text is fresh on day today.
bool Fresh(std::string_view used, int64_t today);

std::string EncodeKept(const KeptRecord& r);
base::Result<KeptRecord> DecodeKept(std::string_view text);

// Keeps the newest limit entries, files of the sites first, then pages of
// the folders (ties: earlier in that order first), and drops sites and
// folders left empty.
void CapKeptFiles(std::vector<KeptSite>& sites, std::vector<KeptFolder>& folders, size_t limit = kKeptLimit);
void CapKeptFiles(std::vector<KeptSite>& sites, size_t limit = kKeptLimit);

// The id of a read grant: the first 16 hexadecimal digits of SHA-256 over
// the site key, one zero byte and the folder.
std::string ReadAccessID(std::string_view site_key, std::string_view folder);

// Drops from every waiting site the granted roots that drop(site key, root)
// selects, with their identities; true when any site changed.
bool ForgetKeptGrantsWhere(std::map<std::string, KeptSite>& kept,
                           const std::function<bool(const std::string& key, const std::string& root)>& drop);

// Replaces path with bytes, owner-only (0600), through a synced temporary
// file beside it; a failed attempt leaves no temporary file behind and is
// tried again after 5, 15, 40 and 100 ms (five attempts in all), since a
// file briefly held by another program (a backup or sync tool) may refuse
// the move. Gives the last attempt's error. A file that already holds bytes,
// owner-only, is not written again.
struct PrivateWriteHooks {
  std::function<base::Status(base::WriteStep)> fault;          // tests only
  std::function<void(std::chrono::milliseconds)> sleep;        // null: really waits
};
base::Status WritePrivateFile(const std::string& path, std::string_view bytes, const PrivateWriteHooks& hooks = {});

}  // namespace fernwick::flows
