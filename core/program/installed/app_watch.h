// The watch each installed app keeps on its document while apps run: an
// edit by someone else is taken as an outside edit (the core's own writes,
// whose echo comes back within a few seconds, only refresh the bookmarks),
// a rename or move within the home folder is followed into every record that
// held the old path, and a document gone is looked for through its
// bookmark.
#pragma once

#include <string>
#include <string_view>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// Watches every installed app's document (start-up).
void StartAppFileWatches(hoststate::App& a);
// Starts the app's watch or points it at the record's document.
void SyncAppWatch(hoststate::App& a, const pageapps::Record& r);
void StopAppWatch(hoststate::App& a, const std::string& id);
// Ends every watch and waits for their loops (apps close).
void StopAllAppWatches(hoststate::App& a);

// Whether a served folder or a single-file site wrote exactly these bytes
// to the canonical path last.
bool IsServerOwnWrite(hoststate::App& a, const std::string& path, std::string_view bytes);
// The app's document at path changed on disk.
void HandleWatchedFileChanged(hoststate::App& a, const std::string& path, const pageapps::Record& r);
// A served folder moved a document or (dir) a folder from old_place to
// new_place: every app whose document was it, or lay inside it, follows to
// the document's new path when that is an HTML file outside the Trash.
void NoteAppStructureMove(hoststate::App& a, const std::string& old_place, const std::string& new_place, bool dir);
// Carries a followed document's move (old and new canonical paths) into the
// trust records, the site registration and the address kept for it, its
// served-folder page token, the watch and the app's open window.
void AfterDocumentMoved(hoststate::App& a, const std::string& old_path, const std::string& new_path,
                        const pageapps::Record& r);

}  // namespace fernwick::installed
