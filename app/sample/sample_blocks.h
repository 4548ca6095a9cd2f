// Makers of the sample records the persona snapshots are built from, beyond
// the building blocks SampleData names: recent documents, the account and
// team folders, programs, the todo request, waiting items and installed apps.
// Each returns a new value with every field not given empty, zero or absent.
#pragma once

#include <string>

#include "app/model/folder.h"
#include "app/model/installed_app.h"
#include "app/model/program_request.h"
#include "app/model/recent_document.h"
#include "app/model/waiting_item.h"

namespace fernwick::app::sample::blocks {

model::RecentDocument Document(std::string id, std::string name, std::string place, bool openNow, std::string opened);
// The sample account folder velmora, served and synced.
model::Folder AccountFolder();
// The team folders: Design Team on this computer with conflicts, Marketing not.
model::Folder DesignTeam();
model::Folder Marketing();
model::Program SearchSh();
model::Program BlueskyStudio();
// Its file is missing.
model::Program WispSearch();
// The question req-todo: todo.fernwick wants to run todo-search.
model::ProgramRequest TodoRequest();
model::WaitingItem Waiting(std::string id, model::WaitingItem::Kind kind, std::string title, std::string detail,
                           std::string subjectID);
// w-req-todo, the waiting item of req-todo.
model::WaitingItem TodoWaiting();
// An installed app of the person's own, its launcher its desktop entry.
model::InstalledApp App(std::string id, std::string name, std::string path, bool missing);

}  // namespace fernwick::app::sample::blocks
