#include "app/screens/request/app_question_faces.h"

namespace fernwick::app::screens {

bool FillAppQuestionFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample) {
  using Kind = model::ProgramRequest::Kind;
  switch (request.kind) {
    case Kind::appPower: FillAppPowerFace(out, request, isSample); return true;
    case Kind::appCodeChange: FillAppCodeChangeFace(out, request, isSample); return true;
    case Kind::appFullAccess: FillAppFullAccessFace(out, request, isSample); return true;
    case Kind::appUnpinned: FillAppUnpinnedFace(out, request, isSample); return true;
    case Kind::installApp: FillInstallAppFace(out, request, isSample); return true;
    case Kind::serviceCaller: FillServiceCallerFace(out, request, isSample); return true;
    default: return false;
  }
}

}  // namespace fernwick::app::screens
