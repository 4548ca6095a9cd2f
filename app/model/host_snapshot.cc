// A snapshot's questions of its members and its value: made, copied, moved,
// ended and compared here (host_snapshot_read.cc and _write.cc code it).
#include "app/model/host_snapshot.h"

namespace fernwick::app::model {
namespace {

template <class Pred>
std::vector<Folder> FoldersWhere(const std::vector<Folder>& folders, Pred pred) {
  std::vector<Folder> out;
  for (const Folder& f : folders) {
    if (pred(f)) out.push_back(f);
  }
  return out;
}

}  // namespace

int64_t HostSnapshot::totalCount() const {
  if (hostCounts) return hostCounts->total;
  return static_cast<int64_t>(waiting.size());
}

int64_t HostSnapshot::count(SettingsPane in) const {
  if (hostCounts) {
    auto it = hostCounts->byPane.find(std::string(RawValue(in)));
    if (it != hostCounts->byPane.end()) return it->second;
  }
  int64_t n = 0;
  for (const WaitingItem& w : waiting) n += w.pane() == in ? 1 : 0;
  return n;
}

std::vector<Folder> HostSnapshot::children(std::string_view of) const {
  return FoldersWhere(folders, [of](const Folder& f) { return f.parentID && *f.parentID == of; });
}

std::vector<Folder> HostSnapshot::localFolders() const {
  return FoldersWhere(folders, [](const Folder& f) { return !f.origin.canSync(); });
}

std::vector<Folder> HostSnapshot::accountFolders() const {
  return FoldersWhere(folders, [](const Folder& f) { return f.origin.canSync(); });
}

int64_t HostSnapshot::filesStillUploading() const {
  if (!sync.connected || sync.offlineChanges != 0 || sync.paused) return 0;
  return sync.syncingFiles;
}

std::optional<Program> HostSnapshot::program(std::string_view id) const {
  for (const Program& p : programs) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

std::optional<Folder> HostSnapshot::folder(std::string_view id) const {
  for (const Folder& f : folders) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

bool HostSnapshot::hostCan(std::string_view type) const {
  auto it = host.can.find(std::string(type));
  return it == host.can.end() || it->second;
}

HostSnapshot::HostSnapshot() noexcept = default;
HostSnapshot::HostSnapshot(const HostSnapshot&) = default;
HostSnapshot::HostSnapshot(HostSnapshot&&) noexcept = default;
// A copy moved in: the members' own copy assignments would be compiled for
// this alone.
HostSnapshot& HostSnapshot::operator=(const HostSnapshot& other) {
  if (this != &other) *this = HostSnapshot(other);
  return *this;
}
HostSnapshot& HostSnapshot::operator=(HostSnapshot&&) noexcept = default;
HostSnapshot::~HostSnapshot() = default;
bool HostSnapshot::operator==(const HostSnapshot&) const = default;

}  // namespace fernwick::app::model
