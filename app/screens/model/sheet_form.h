// The open sheet as screens see it: one JSON object naming its case, its id
// and its texts under the names the sheet holds them ({"case":"merge",
// "id":"merge.f2","childID":"f2"}), and back. Reading ignores "id" (it
// follows from the rest) and refuses an unknown case, a missing text or a
// key the case does not hold, with an error starting "screens: ".
#pragma once

#include "app/model/preview_sheet.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::screens {

json::Value sheetJSON(const model::PreviewSheet& sheet);
base::Result<model::PreviewSheet> sheetFromJSON(const json::Value& v);

}  // namespace fernwick::app::screens
