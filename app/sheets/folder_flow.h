// Two folder flows of the settings window. serveFolder lets the person pick
// a folder and serves it, unless the core's check names a service that also
// changes the folder's files: then the add-folder sheet opens for it.
// findIt lets the person pick the new place of a folder missing on disk and
// opens the relink sheet there. Both return at once and finish on the
// loop; a missing chooser or a cancelled pick ends them quietly.
#pragma once

#include <memory>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"
#include "app/model/folder.h"

namespace fernwick::app::sheets::FolderFlow {

void serveFolder(const std::shared_ptr<appmodel::AppModel>& model);
void findIt(const model::Folder& folder, const std::shared_ptr<appmodel::AppModel>& model);

}  // namespace fernwick::app::sheets::FolderFlow
