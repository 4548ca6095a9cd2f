#include "app/model/folder.h"

#include <array>
#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr std::array<std::string_view, 3> kOriginKeys{"local", "account", "team"};

json::Value OneKey(std::string_view key, json::Object inner) {
  json::Object outer;
  outer.Set(std::string(key), json::Value(std::move(inner)));
  return json::Value(std::move(outer));
}

constexpr auto kCanFields = std::tuple{
    Field{"serve", &FolderCan::serve},
    Field{"stopServing", &FolderCan::stopServing},
    Field{"sync", &FolderCan::sync},
    Field{"stopSyncing", &FolderCan::stopSyncing},
    Field{"stopTrusting", &FolderCan::stopTrusting},
    Field{"merge", &FolderCan::merge},
    Field{"openWorkspace", &FolderCan::openWorkspace},
};

constexpr auto kReasonFields = std::tuple{
    Field{"code", &HostReason::code},
    Field{"text", &HostReason::text},
};

constexpr auto kWhyFields = std::tuple{
    Field{"serve", &FolderWhy::serve},
    Field{"sync", &FolderWhy::sync},
    Field{"stopTrusting", &FolderWhy::stopTrusting},
    Field{"merge", &FolderWhy::merge},
};

constexpr auto kDownloadFields = std::tuple{
    Field{"done", &FirstDownload::done},
    Field{"total", &FirstDownload::total},
    Field{"bytesDone", &FirstDownload::bytesDone},
    Field{"bytesTotal", &FirstDownload::bytesTotal},
};

constexpr auto kSharedFields = std::tuple{
    Field{"service", &FolderShared::service},
    Field{"on", &FolderShared::on},
};

constexpr auto kFolderFields = std::tuple{
    Field{"id", &Folder::id},
    Field{"name", &Folder::name},
    Field{"path", &Folder::path},
    Field{"origin", &Folder::origin},
    Field{"parentID", &Folder::parentID},
    Field{"served", &Folder::served},
    Field{"synced", &Folder::synced},
    Field{"address", &Folder::address},
    Field{"documentCount", &Folder::documentCount},
    Field{"status", &Folder::status},
    Field{"onThisMac", &Folder::onThisMac},
    Field{"missingOnDisk", &Folder::missingOnDisk},
    Field{"versionsSize", &Folder::versionsSize},
    Field{"lastSync", &Folder::lastSync},
    Field{"historySummary", &Folder::historySummary},
    Field{"becameViewer", &Folder::becameViewer},
    Field{"fullPath", &Folder::fullPath},
    Field{"url", &Folder::url},
    Field{"state", &Folder::state},
    Field{"can", &Folder::can},
    Field{"why", &Folder::why},
    Field{"storageBytes", &Folder::storageBytes},
    Field{"download", &Folder::download},
    Field{"syncState", &Folder::syncState},
    Field{"setUpFailed", &Folder::setUpFailed},
    Field{"shared", &Folder::shared},
};

}  // namespace

base::Result<FolderOrigin> FolderOrigin::FromJSON(const json::Value& v, const coding::Path& at) {
  const json::Object* o = TRY(coding::DecodeObject(v, at));
  size_t which = TRY(coding::OneCaseKey(*o, kOriginKeys, at));
  coding::Path here(at, kOriginKeys[which]);
  const json::Object* inner = TRY(coding::DecodeObject(*o->Find(kOriginKeys[which]), here));
  switch (which) {
    case 0: return local();
    case 1: return account(TRY(coding::Required<std::string>(*inner, "username", here)));
    default: return team(TRY(coding::Required<std::string>(*inner, "name", here)));
  }
}

json::Value FolderOrigin::ToJSON() const {
  struct Writer {
    json::Value operator()(const Local&) const { return OneKey(kOriginKeys[0], {}); }
    json::Value operator()(const Account& a) const { return OneKey(kOriginKeys[1], {{"username", a.username}}); }
    json::Value operator()(const Team& t) const { return OneKey(kOriginKeys[2], {{"name", t.name}}); }
  };
  return std::visit(Writer{}, value);
}

base::Result<FolderCan> FolderCan::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<FolderCan>(v, at, kCanFields);
}
json::Value FolderCan::ToJSON() const { return coding::EncodeRecord(*this, kCanFields); }

base::Result<HostReason> HostReason::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostReason>(v, at, kReasonFields);
}
json::Value HostReason::ToJSON() const { return coding::EncodeRecord(*this, kReasonFields); }

base::Result<FolderWhy> FolderWhy::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<FolderWhy>(v, at, kWhyFields);
}
json::Value FolderWhy::ToJSON() const { return coding::EncodeRecord(*this, kWhyFields); }

double FirstDownload::fraction() const {
  if (total < 1) return 0;
  return static_cast<double>(done) / static_cast<double>(total);
}

base::Result<FirstDownload> FirstDownload::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<FirstDownload>(v, at, kDownloadFields);
}
json::Value FirstDownload::ToJSON() const { return coding::EncodeRecord(*this, kDownloadFields); }

base::Result<FolderShared> FolderShared::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<FolderShared>(v, at, kSharedFields);
}
json::Value FolderShared::ToJSON() const { return coding::EncodeRecord(*this, kSharedFields); }

base::Result<Folder> Folder::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<Folder>(v, at, kFolderFields);
}
json::Value Folder::ToJSON() const { return coding::EncodeRecord(*this, kFolderFields); }

Folder::Folder() noexcept = default;
Folder::Folder(const Folder&) = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(const Folder&) = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;
bool Folder::operator==(const Folder&) const = default;

}  // namespace fernwick::app::model
