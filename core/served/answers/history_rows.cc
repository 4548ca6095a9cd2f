// A document's history kept in memory while its two history folders stand
// as they were listed: the listing of the versions route, and the host's
// rows paged off the same listing in their own order.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/served/storage/version_name.h"
#include "lib/base/file_identity.h"
#include "core/served/answers/version_history.h"
#include "lib/base/quote.h"

namespace fernwick::servedfront {
namespace {

// The order key of a row: instant, suffix, id; greater is newer.
using RowKey = std::tuple<int64_t, int, std::string_view>;

RowKey KeyOf(const VersionHistoryEntry& e) { return {e.Order, e.Seq, e.Name}; }

// A history folder as lstat found it (missing: all zero).
base::FileIdentity KeyOfFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return base::FileIdentityOf(st);
}

// How long before a listing a folder's names must have changed last for its
// modification time to stand for them: changes within one tick of the file
// system's clock may leave it as it was, while any later change moves it.
constexpr std::chrono::seconds kSettled{2};

bool Settled(const base::FileIdentity& k) {
  if (k.ino == 0) return true;  // missing
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return now - std::chrono::nanoseconds(k.mtime_ns) > kSettled;
}

// Both folders of a document listed: the entries as DocumentHistory gives
// them (the listing shares them), the rows' order over them and each row's
// place in that order by id.
struct Listed {
  base::FileIdentity versions, recovered;
  std::shared_ptr<const std::vector<VersionHistoryEntry>> entries;
  std::vector<uint32_t> rows;  // entries' indexes, newest row first
  std::unordered_map<std::string_view, size_t> by_id;
  const VersionHistoryEntry& Row(size_t i) const { return (*entries)[rows[i]]; }
};

// At most this many documents' listings are kept, and at most this many
// rows in all (a larger listing is used once and not kept).
constexpr size_t kMaxListed = 32;
constexpr size_t kMaxListedRows = 200000;
size_t listed_rows = 0;  // rows of the kept listings (listed_mu)

std::mutex listed_mu;
std::map<std::string, std::shared_ptr<const Listed>>& ListedByFolder() {
  static auto* m = new std::map<std::string, std::shared_ptr<const Listed>>();
  return *m;
}

std::shared_ptr<const Listed> ListBoth(const std::string& base, std::string_view doc) {
  const std::string vdir = VersionsDirFor(base, doc), rdir = RecoveredDirFor(base, doc);
  const base::FileIdentity vkey = KeyOfFolder(vdir), rkey = KeyOfFolder(rdir);
  {
    std::lock_guard lk(listed_mu);
    auto& m = ListedByFolder();
    // The same folders (device and inode) as listed, whose chains held
    // then: a link put on the way that leads elsewhere shows as another
    // folder and the listing is made (and its chain checked) anew.
    if (auto it = m.find(vdir); it != m.end() && it->second->versions == vkey && it->second->recovered == rkey)
      return it->second;
  }
  auto listed = std::make_shared<Listed>();
  listed->versions = vkey;
  listed->recovered = rkey;
  listed->entries = std::make_shared<const std::vector<VersionHistoryEntry>>(DocumentHistory(base, doc));
  const std::vector<VersionHistoryEntry>& entries = *listed->entries;
  listed->rows.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) listed->rows[i] = static_cast<uint32_t>(i);
  std::sort(listed->rows.begin(), listed->rows.end(),
            [&](uint32_t a, uint32_t b) { return KeyOf(entries[a]) > KeyOf(entries[b]); });
  for (size_t i = 0; i < listed->rows.size(); ++i) listed->by_id[listed->Row(i).Name] = i;
  // Kept only when both folders stood still through the listing and had
  // settled before it.
  if (listed->rows.size() <= kMaxListedRows && KeyOfFolder(vdir) == vkey && KeyOfFolder(rdir) == rkey &&
      Settled(vkey) && Settled(rkey)) {
    std::lock_guard lk(listed_mu);
    auto& m = ListedByFolder();
    if (auto it = m.find(vdir); it != m.end()) {
      listed_rows -= it->second->rows.size();
      m.erase(it);
    }
    if (m.size() >= kMaxListed || listed_rows + listed->rows.size() > kMaxListedRows) {
      m.clear();
      listed_rows = 0;
    }
    m[vdir] = listed;
    listed_rows += listed->rows.size();
  }
  return listed;
}

}  // namespace

std::shared_ptr<const std::vector<VersionHistoryEntry>> KeptDocumentHistory(const std::string& base,
                                                                            std::string_view doc) {
  return ListBoth(base, doc)->entries;
}

base::Result<std::vector<VersionRow>> HistoryRows(const std::string& base, std::string_view doc, bool restorable,
                                                  std::string_view cursor, int64_t limit) {
  const std::shared_ptr<const Listed> listed = ListBoth(base, doc);
  const size_t count = listed->rows.size();
  size_t from = 0;
  if (!cursor.empty()) {
    std::optional<RowKey> at;
    if (auto it = listed->by_id.find(cursor); it != listed->by_id.end()) at = KeyOf(listed->Row(it->second));
    if (!at) {
      std::string_view name = cursor;
      if (name.starts_with(kRecoveredPrefix)) name.remove_prefix(kRecoveredPrefix.size());
      const auto instant = served::ParseVersionTimestamp(name);
      if (!instant) return base::Failf("served: not a version name: {}", base::Quote(cursor));
      at = RowKey{*instant, served::CollisionSuffix(name), cursor};
    }
    // Newest first: the rows not older than the cursor are a prefix.
    from = static_cast<size_t>(std::partition_point(listed->rows.begin(), listed->rows.end(),
                                                    [&](uint32_t i) { return !(KeyOf((*listed->entries)[i]) < *at); }) -
                               listed->rows.begin());
  }
  const size_t left = count - from;
  const size_t take = limit >= 0 && static_cast<size_t>(limit) < left ? static_cast<size_t>(limit) : left;
  std::vector<VersionRow> out;
  out.reserve(take);
  for (size_t i = from; i < from + take; ++i) {
    const VersionHistoryEntry& e = listed->Row(i);
    out.push_back(VersionRow{e.Name, e.Order, e.Size, e.Recovered ? "recovered" : "saved", e.Pinned, restorable});
  }
  return out;
}

}  // namespace fernwick::servedfront
