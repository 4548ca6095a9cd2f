#include "core/program/sites/document_export.h"

#include "core/system/opener/browser.h"
#include "core/pages/export/zip_export.h"
#include "core/program/app_state/app.h"
#include "core/pages/server/server.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

base::Result<std::string> ZipDocumentToDownloads(App& a, const std::string& path) {
  std::string downloads = TRY(base::DownloadsDir());
  if (!base::IsDir(downloads)) TRY(base::MkdirAll(downloads, 0755));
  std::string library = server::Server::UploadsLibraryDir().value_or("");
  std::string zip = TRY(exporting::ExportDocumentZip(path, downloads, library, a.rt ? a.rt->config_dir : ""));
  base::Status opened =
      a.rt && a.rt->launch_browser ? a.rt->launch_browser(downloads) : browser::OpenFolder(downloads);
  if (!opened) {
    a.Logf("Error opening the Downloads folder: {}", opened.error().message());
    if (auto told = a.NotifyUser("Fernwick", "Saved " + base::filepath::Base(zip) + " in Downloads.",
                                 base::Background());
        !told)
      a.Logf("Could not notify about the export: {}", told.error().message());
  }
  return zip;
}

}  // namespace fernwick::flows
