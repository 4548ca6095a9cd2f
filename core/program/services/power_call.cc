#include "core/program/services/power_call.h"

#include "core/apps/headless/texts.h"
#include "core/apps/host/host.h"

namespace fernwick::svchost {

svcrun::PowerReply HeadlessPowerCall(hoststate::App& a, const base::Context&, const std::string& id,
                                     const svcrun::PowerCall&) {
  if (!a.services || !a.apps) return {.code = std::string(svcrun::kUnavailable)};
  if (!a.apps->Get(id))
    return {.code = std::string(svcrun::kNotInstalled), .message = "This service is not installed any more."};
  return {.code = std::string(svcrun::kUnavailable), .message = "Headless services cannot do this."};
}

}  // namespace fernwick::svchost
