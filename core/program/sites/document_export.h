// The export a page or the shell asks for: the document zipped into the
// person's Downloads folder, which is then shown.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::hoststate {
class App;
}

namespace fernwick::flows {


// Zips the document at path into Downloads (made 0755 when missing) with
// its uploads and assets folder, opens the folder (or, when that fails,
// tells the person where the zip went) and answers the zip's path.
base::Result<std::string> ZipDocumentToDownloads(hoststate::App& a, const std::string& path);

}  // namespace fernwick::flows
