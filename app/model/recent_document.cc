#include "app/model/recent_document.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kDocumentFields = std::tuple{
    Field{"id", &RecentDocument::id},
    Field{"name", &RecentDocument::name},
    Field{"place", &RecentDocument::place},
    Field{"fileMissing", &RecentDocument::fileMissing},
    Field{"versionsKept", &RecentDocument::versionsKept},
    Field{"openNow", &RecentDocument::openNow},
    Field{"opened", &RecentDocument::opened},
    Field{"url", &RecentDocument::url},
    Field{"folderID", &RecentDocument::folderID},
    Field{"openedAt", &RecentDocument::openedAt},
};

constexpr auto kReadAccessFields = std::tuple{
    Field{"id", &ReadAccess::id},
    Field{"place", &ReadAccess::place},
    Field{"pages", &ReadAccess::pages},
};

constexpr auto kLinkedFileFields = std::tuple{
    Field{"id", &LinkedFile::id},
    Field{"path", &LinkedFile::path},
    Field{"name", &LinkedFile::name},
    Field{"kind", &LinkedFile::kind},
    Field{"programLabel", &LinkedFile::programLabel},
    Field{"sessionLabel", &LinkedFile::sessionLabel},
    Field{"createdAt", &LinkedFile::createdAt},
};

}  // namespace

base::Result<RecentDocument> RecentDocument::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<RecentDocument>(v, at, kDocumentFields);
}
json::Value RecentDocument::ToJSON() const { return coding::EncodeRecord(*this, kDocumentFields); }

base::Result<ReadAccess> ReadAccess::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<ReadAccess>(v, at, kReadAccessFields);
}
json::Value ReadAccess::ToJSON() const { return coding::EncodeRecord(*this, kReadAccessFields); }

base::Result<LinkedFile> LinkedFile::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<LinkedFile>(v, at, kLinkedFileFields);
}
json::Value LinkedFile::ToJSON() const { return coding::EncodeRecord(*this, kLinkedFileFields); }

}  // namespace fernwick::app::model
