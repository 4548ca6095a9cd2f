#include "app/records/move.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;

constexpr auto kFolderFields = std::tuple{
    Field{"id", &WireMoveFolder::id},         Field{"name", &WireMoveFolder::name},
    Field{"port", &WireMoveFolder::port},     Field{"address", &WireMoveFolder::address},
    Field{"synced", &WireMoveFolder::synced}, Field{"skip", &WireMoveFolder::skip},
};

constexpr auto kMoveFields = std::tuple{
    Field{"state", &WireMove::state},
    Field{"folders", &WireMove::folders},
    Field{"localRunning", &WireMove::localRunning},
    Field{"needsKey", &WireMove::needsKey},
};

}  // namespace

base::Result<WireMoveFolder> WireMoveFolder::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireMoveFolder>(v, at, kFolderFields);
}
json::Value WireMoveFolder::ToJSON() const { return coding::EncodeRecord(*this, kFolderFields); }

base::Result<WireMove> WireMove::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireMove>(v, at, kMoveFields);
}
json::Value WireMove::ToJSON() const { return coding::EncodeRecord(*this, kMoveFields); }

}  // namespace fernwick::app::records
