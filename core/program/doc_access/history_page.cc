#include "core/program/doc_access/history_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/program/sites/served_host.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {

using hoststate::App;

std::string HistoryInstant(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

base::Result<access::HistoryPage> HistoryPageOf(App& a, const std::string& folder_id, const std::string& path,
                                                const std::string& cursor, int64_t limit) {
  access::HistoryPage page;
  if (limit < 1) {
    page.items = TRY(ReadHistoryPage(a, folder_id, path, cursor, limit));
    return page;
  }
  page.items = TRY(ReadHistoryPage(a, folder_id, path, cursor, limit + 1));
  if (static_cast<int64_t>(page.items.size()) > limit) {
    page.items.resize(limit);
    page.next = page.items.back().id;
  }
  return page;
}

base::Result<std::vector<access::HistoryItem>> ReadHistoryPage(App& a, const std::string& folder_id,
                                                               const std::string& path, const std::string& cursor,
                                                               int64_t limit) {
  if (!folder_id.empty()) return ReadServedHistory(a, folder_id, path, cursor, limit);
  return ReadLooseHistory(a, path, cursor, limit);
}

base::Result<std::vector<access::HistoryItem>> ReadServedHistory(App& a, const std::string& folder_id,
                                                                 const std::string& rel, const std::string& cursor,
                                                                 int64_t limit) {
  if (!a.served) return base::Fail(std::string(access::kNoServedFolders));
  std::vector<access::HistoryItem> out;
  for (const VersionRow& row : TRY(a.served->Versions(folder_id, rel, cursor, limit))) {
    out.push_back(access::HistoryItem{row.id, HistoryInstant(row.created_at), row.size, row.kind, row.pinned,
                                      std::nullopt, row.restorable});
  }
  return out;
}

namespace {

// The document's current bytes as its history key needs them; a missing
// file reads as empty (found false). Only a page whose key depends on its
// bytes is read: for the others the file is opened, to learn that it can be
// read, and closed again, so that paging a long history costs no page read
// per page.
base::Result<std::string> CurrentBytes(const std::string& path, bool* found) {
  // Only a regular file is read: a pipe put in its place must not hang the listing.
  if (auto info = base::Stat(path); info && !info->is_regular) return base::Failf("{} is not a regular file", path);
  if (!versions::KeyReadsPage(path)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *found = fd >= 0;
    if (fd >= 0) {
      ::close(fd);
      return std::string();
    }
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return base::FailErrno(fmt::format("flows: open {}", path), errno);
  }
  auto bytes = base::ReadFile(path);
  *found = bytes.has_value();
  if (bytes) return std::move(*bytes);
  if (bytes.error().Is(base::kNotExist)) return std::string();
  return std::unexpected(bytes.error());
}

}  // namespace

base::Result<std::vector<access::HistoryItem>> ReadLooseHistory(App& a, const std::string& path,
                                                                const std::string& cursor, int64_t limit) {
  versions::Store* store = a.rt ? a.rt->versions.get() : nullptr;
  if (!store) return base::Fail(std::string(access::kNoVersionStore));
  bool found = false;
  const std::string current = TRY(CurrentBytes(path, &found));
  std::vector<access::HistoryItem> out;
  for (versions::Entry& e : TRY(store->Page(path, current, cursor, limit))) {
    out.push_back(access::HistoryItem{e.name, HistoryInstant(e.time.instant), e.size, "saved", e.pinned,
                                      std::move(e.change), found});
  }
  return out;
}

base::Result<HistoryCount> CountHistoryNewest(App& a, const std::string& folder_id, const std::string& path) {
  if (folder_id.empty()) return CountLooseHistory(a, path);
  auto all = TRY(ReadServedHistory(a, folder_id, path, "", -1));
  return HistoryCount{static_cast<int64_t>(all.size()), all.empty() ? "" : all.front().id};
}

base::Result<HistoryCount> CountLooseHistory(App& a, const std::string& path) {
  versions::Store* store = a.rt ? a.rt->versions.get() : nullptr;
  if (!store) return base::Fail(std::string(access::kNoVersionStore));
  bool found = false;
  const std::string current = TRY(CurrentBytes(path, &found));
  auto counted = TRY(store->Count(path, current));
  return HistoryCount{counted.count, counted.newest};
}

}  // namespace fernwick::flows
