#include "app/records/host_state.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;

constexpr auto kFields = std::tuple{
    Field{"version", &WireHostState::version},
    Field{"os", &WireHostState::os},
    Field{"port", &WireHostState::port},
    Field{"dashboardURL", &WireHostState::dashboardURL},
    Field{"service", &WireHostState::service},
    Field{"stopped", &WireHostState::stopped},
    Field{"can", &WireHostState::can},
    Field{"appsAvailable", &WireHostState::appsAvailable},
};

}  // namespace

base::Result<WireHostState> WireHostState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireHostState>(v, at, kFields);
}

json::Value WireHostState::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

}  // namespace fernwick::app::records
