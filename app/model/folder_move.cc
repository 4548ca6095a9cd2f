#include "app/model/folder_move.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr auto kFolderFields = std::tuple{
    Field{"id", &MoveFolderInfo::id},         Field{"name", &MoveFolderInfo::name},
    Field{"port", &MoveFolderInfo::port},     Field{"address", &MoveFolderInfo::address},
    Field{"synced", &MoveFolderInfo::synced}, Field{"skip", &MoveFolderInfo::skip},
};

constexpr auto kBlockerFields = std::tuple{
    Field{"localRunning", &MoveBlockers::localRunning},
    Field{"needsKey", &MoveBlockers::needsKey},
};

}  // namespace

base::Result<MoveFolderInfo> MoveFolderInfo::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<MoveFolderInfo>(v, at, kFolderFields);
}
json::Value MoveFolderInfo::ToJSON() const { return coding::EncodeRecord(*this, kFolderFields); }

base::Result<MoveBlockers> MoveBlockers::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<MoveBlockers>(v, at, kBlockerFields);
}
json::Value MoveBlockers::ToJSON() const { return coding::EncodeRecord(*this, kBlockerFields); }

}  // namespace fernwick::app::model
