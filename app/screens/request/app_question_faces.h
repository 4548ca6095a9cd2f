// The faces of the questions that installed apps and the callers of
// background services ask (installApp, appPower, appCodeChange,
// appFullAccess, appUnpinned, serviceCaller), each made in the file of its
// kind and shown by the QML content named in its "content". Every text
// that came from an app, a page or the core is cleaned.
//
// Beside the common fields (title, lead, note, card, buttons; see
// RequestBodyFace), a face may hold: lines (texts, one per line), warning
// (the text of a warning card), follow (whether the follow box shows),
// phrase (whether the phrase must be typed), diff ({lines, cut, noBefore}),
// fixes ([{src, status, warning}]), ops (a service's operations) and
// replaceNote. Buttons are as face_parts.h gives them.
#pragma once

#include <QVariantMap>

#include "app/model/program_request.h"

namespace fernwick::app::screens {

// Fills out with the face of request when its kind is one of the above;
// false, out untouched, for any other kind.
bool FillAppQuestionFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);

void FillAppPowerFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void FillAppCodeChangeFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void FillAppFullAccessFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void FillAppUnpinnedFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void FillInstallAppFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void FillServiceCallerFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);

}  // namespace fernwick::app::screens
