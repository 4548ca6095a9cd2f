#include "app/records/offline.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;

constexpr auto kPolicyFields = std::tuple{
    Field{"mode", &WireOfflinePolicy::mode},     Field{"space", &WireOfflinePolicy::space},
    Field{"limited", &WireOfflinePolicy::limited}, Field{"images", &WireOfflinePolicy::images},
    Field{"video", &WireOfflinePolicy::video},   Field{"audio", &WireOfflinePolicy::audio},
    Field{"limitMB", &WireOfflinePolicy::limitMB},
};

constexpr auto kStateFields = std::tuple{
    Field{"available", &WireOfflineState::available},
    Field{"bytes", &WireOfflineState::bytes},
    Field{"files", &WireOfflineState::files},
};

constexpr auto kFileTypesRead = std::tuple{
    Field{"managed", &WireFileTypes::managed},
    Field{"htmlOpenWith", &WireFileTypes::htmlOpenWith},
    Field{"stopped", &WireFileTypes::stopped},
    Field{"default", &WireFileTypes::defaultApp},
};

constexpr auto kFileTypesWritten = std::tuple{
    Field{"managed", &WireFileTypes::managed},
    Field{"default", &WireFileTypes::defaultApp},
    Field{"htmlOpenWith", &WireFileTypes::htmlOpenWith},
    Field{"stopped", &WireFileTypes::stopped},
};

}  // namespace

base::Result<WireOfflinePolicy> WireOfflinePolicy::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireOfflinePolicy>(v, at, kPolicyFields);
}
json::Value WireOfflinePolicy::ToJSON() const { return coding::EncodeRecord(*this, kPolicyFields); }

base::Result<WireOfflineState> WireOfflineState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireOfflineState>(v, at, kStateFields);
}
json::Value WireOfflineState::ToJSON() const { return coding::EncodeRecord(*this, kStateFields); }

base::Result<WireFileTypes> WireFileTypes::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireFileTypes>(v, at, kFileTypesRead);
}
json::Value WireFileTypes::ToJSON() const { return coding::EncodeRecord(*this, kFileTypesWritten); }

}  // namespace fernwick::app::records
