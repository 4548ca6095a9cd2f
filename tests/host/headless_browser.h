// The headless chromium that browser tests open a page in, on a throwaway
// profile folder the test owns.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::testing {

// Starts chromium headless on profile (a folder the test removes) at url,
// with output discarded; extra goes before the address. Chromium makes its
// singleton socket's folder in the temporary folder and leaves it when
// killed, so the browser is given profile as its temporary folder. Without
// chromium, the error says scripts/setup installs it.
base::Result<base::Process> StartHeadlessChromium(const std::string& profile, const std::string& url,
                                                  const std::vector<std::string>& extra = {});

}  // namespace fernwick::testing
