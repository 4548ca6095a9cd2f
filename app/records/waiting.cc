#include "app/records/waiting.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kItemFields = std::tuple{
    Field{"id", &WireWaitingItem::id},
    Field{"kind", &WireWaitingItem::kind},
    Field{"pane", &WireWaitingItem::pane},
    Field{"earnsDot", &WireWaitingItem::earnsDot},
    Field{"seen", &WireWaitingItem::seen},
    Field{"title", &WireWaitingItem::title},
    Field{"detail", &WireWaitingItem::detail},
    NullField{"subjectID", &WireWaitingItem::subjectID},
};

constexpr auto kCountFields = std::tuple{
    Field{"total", &WireCounts::total},
    Field{"byPane", &WireCounts::byPane},
    Field{"dot", &WireCounts::dot},
};

constexpr auto kProgramFields = std::tuple{
    Field{"id", &WireProgram::id},
    Field{"name", &WireProgram::name},
    Field{"path", &WireProgram::path},
    Field{"fileMissing", &WireProgram::fileMissing},
    Field{"allowedDocuments", &WireProgram::allowedDocuments},
    Field{"allTrustedFolders", &WireProgram::allTrustedFolders},
    Field{"removedDocuments", &WireProgram::removedDocuments},
    Field{"builtin", &WireProgram::builtin},
    Field{"on", &WireProgram::on},
};

}  // namespace

base::Result<WireWaitingItem> WireWaitingItem::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireWaitingItem>(v, at, kItemFields);
}
json::Value WireWaitingItem::ToJSON() const { return coding::EncodeRecord(*this, kItemFields); }

base::Result<WireCounts> WireCounts::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireCounts>(v, at, kCountFields);
}
json::Value WireCounts::ToJSON() const { return coding::EncodeRecord(*this, kCountFields); }

base::Result<WireProgram> WireProgram::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireProgram>(v, at, kProgramFields);
}
json::Value WireProgram::ToJSON() const { return coding::EncodeRecord(*this, kProgramFields); }

}  // namespace fernwick::app::records
