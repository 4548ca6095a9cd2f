#include "app/screens/request/power_texts.h"

#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/strings/request.h"

namespace fernwick::app::screens::RequestBody {
namespace {

namespace RC = controls::RequestControls;

bool IsSmall(const model::ProgramRequest& r) { return r.power && !r.power->empty() && *r.power != "files-keep"; }

std::string Target(const model::ProgramRequest& r) { return r.target ? RC::cleanText(*r.target) : std::string(); }

}  // namespace

std::string powerTitle(const model::ProgramRequest& request) {
  if (IsSmall(request)) return strings::Request::smallPowerTitle(*request.power, RC::appName(request), Target(request));
  return strings::Request::keepTitle(RC::appName(request), Target(request));
}

std::string powerBody(const model::ProgramRequest& request) {
  if (IsSmall(request)) {
    return strings::Request::smallPowerBody(*request.power, RC::appName(request), Target(request),
                                            request.action == "keep-running");
  }
  return strings::Request::keepBody(RC::appName(request), Target(request));
}

}  // namespace fernwick::app::screens::RequestBody
