// What the request faces' tests share: the body face of one question in a
// snapshot of its own, waited on by the item "w1".
#pragma once

#include <QVariantMap>

#include "app/model/host_snapshot.h"
#include "app/screens/request/request_face.h"

namespace fernwick::app::screens::testing {

// RequestBodyFace of the item "w1" waiting on r, on the sample host when
// sample.
inline QVariantMap BodyFaceOf(const model::ProgramRequest& r, bool sample = false) {
  model::HostSnapshot s;
  s.isSample = sample;
  s.requests = {r};
  s.waiting = {{.id = "w1", .kind = model::WaitingItem::Kind::programRequest, .title = "t", .subjectID = r.id}};
  return RequestBodyFace(s, "w1");
}

}  // namespace fernwick::app::screens::testing
