#include "app/model/host_snapshot.h"

#include <algorithm>
#include <tuple>
#include <variant>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::DefaultField;
using coding::Field;
using S = HostSnapshot;

constexpr auto kFields = std::tuple{
    Field{"documents", &S::documents},
    Field{"folders", &S::folders},
    Field{"programs", &S::programs},
    Field{"requests", &S::requests},
    Field{"waiting", &S::waiting},
    Field{"sync", &S::sync},
    Field{"update", &S::update},
    Field{"preferences", &S::preferences},
    Field{"localMoveOffer", &S::localMoveOffer},
    Field{"hostStopped", &S::hostStopped},
    Field{"rev", &S::rev},
    Field{"epoch", &S::epoch},
    Field{"host", &S::host},
    Field{"hostCounts", &S::hostCounts},
    Field{"moveFolders", &S::moveFolders},
    DefaultField{"moveBlockers", &S::moveBlockers},
    DefaultField{"recoveredChanges", &S::recoveredChanges},
    DefaultField{"readAccess", &S::readAccess},
    DefaultField{"deniedDocuments", &S::deniedDocuments},
    DefaultField{"installedApps", &S::installedApps},
    DefaultField{"runningNow", &S::runningNow},
    DefaultField{"pageGrants", &S::pageGrants},
    DefaultField{"serviceGrants", &S::serviceGrants},
    Field{"newApp", &S::newApp},
    Field{"notice", &S::notice},
    DefaultField{"offline", &S::offline},
    DefaultField{"programsRetiredNotice", &S::programsRetiredNotice},
    DefaultField{"linkedFiles", &S::linkedFiles},
};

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

base::Result<HostSnapshot> HostSnapshot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostSnapshot>(v, at, kFields);  // isSample stays false
}
json::Value HostSnapshot::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

json::Value HostSnapshot::ToJSONWithout(std::span<const std::string_view> keys) const {
  json::Object out;
  out.Reserve(std::tuple_size_v<decltype(kFields)>);
  auto write = [&](const auto& field) {
    if (std::find(keys.begin(), keys.end(), field.key) != keys.end()) return;
    // The field alone, encoded as ToJSON encodes it (absent when it is).
    json::Value one = coding::EncodeRecord(*this, std::tuple{field});
    for (const json::Member& m : one.object()) out.Set(m.key, m.value);
  };
  std::apply([&](const auto&... f) { (write(f), ...); }, kFields);
  return json::Value(std::move(out));
}

HostSnapshot::HostSnapshot() noexcept = default;
HostSnapshot::HostSnapshot(const HostSnapshot&) = default;
HostSnapshot::HostSnapshot(HostSnapshot&&) noexcept = default;
HostSnapshot& HostSnapshot::operator=(const HostSnapshot&) = default;
HostSnapshot& HostSnapshot::operator=(HostSnapshot&&) noexcept = default;
HostSnapshot::~HostSnapshot() = default;
bool HostSnapshot::operator==(const HostSnapshot&) const = default;

}  // namespace fernwick::app::model
