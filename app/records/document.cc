#include "app/records/document.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kFields = std::tuple{
    Field{"id", &WireDocument::id},
    Field{"name", &WireDocument::name},
    Field{"place", &WireDocument::place},
    NullField{"folderID", &WireDocument::folderID},
    Field{"url", &WireDocument::url},
    Field{"openNow", &WireDocument::openNow},
    NullField{"openedAt", &WireDocument::openedAt},
    Field{"fileMissing", &WireDocument::fileMissing},
    Field{"versionsKept", &WireDocument::versionsKept},
};

}  // namespace

base::Result<WireDocument> WireDocument::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireDocument>(v, at, kFields);
}

json::Value WireDocument::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

}  // namespace fernwick::app::records
