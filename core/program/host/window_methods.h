// The least handler of the power "app" a window needs: "use" and the
// window methods that only need the check before the window carries them
// out ("focus", "getBounds"); every other method is "unavailable" here.
#pragma once

#include "core/apps/bridge/bridge.h"

namespace fernwick::host {

void RegisterWindowMethods(appbridge::Bridge& bridge);

}  // namespace fernwick::host
