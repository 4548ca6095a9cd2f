#include "app/records/update.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kCheckFields = std::tuple{
    Field{"at", &WireUpdateCheck::at},
    Field{"result", &WireUpdateCheck::result},
};

constexpr auto kStateFields = std::tuple{
    Field{"current", &WireUpdateState::current},
    NullField{"ready", &WireUpdateState::ready},
    NullField{"checkedAt", &WireUpdateState::checkedAt},
    Field{"automatic", &WireUpdateState::automatic},
    Field{"finishing", &WireUpdateState::finishing},
    Field{"checking", &WireUpdateState::checking},
    Field{"downloadURL", &WireUpdateState::downloadURL},
    Field{"downloading", &WireUpdateState::downloading},
    NullField{"lastCheck", &WireUpdateState::lastCheck},
};

}  // namespace

base::Result<WireUpdateCheck> WireUpdateCheck::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireUpdateCheck>(v, at, kCheckFields);
}
json::Value WireUpdateCheck::ToJSON() const { return coding::EncodeRecord(*this, kCheckFields); }

base::Result<WireUpdateState> WireUpdateState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireUpdateState>(v, at, kStateFields);
}
json::Value WireUpdateState::ToJSON() const { return coding::EncodeRecord(*this, kStateFields); }

}  // namespace fernwick::app::records
