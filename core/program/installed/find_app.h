// Finding installed apps on disk again: which app a document belongs to
// (also when the document moved), the app's desktop entry when it moved,
// the record made to follow its document, and the sweep that forgets apps
// whose entry the person deleted (sweep_apps.h).
//
// A file counts as an app's moved document only when it is the very file
// the record's bookmark names (device and inode) or its code is one the
// app accepted: a copy that merely carries the app's page id is a new page
// and is offered its own install. A file the person picks in Locate may
// still be taken by its page id (pageapps::SameFile).
//
// Lookups run on the caller's task and take no lock of their own; every
// change to a record is one Update of the store.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// Whether the app's desktop entry was found (at its recorded path, else
// among the entries carrying its bundle id, whose path is then stored), and
// the record as it is now. A service app has none.
std::pair<bool, pageapps::Record> HealLauncher(hoststate::App& a, const pageapps::Record& r);

// The app whose document path is (the first by the store's order): a
// service app, or a windowed app whose entry can be found. When none and
// path is an ordinary home file, an app whose document is missing and whose
// moved document path is; with follow, the record then names path.
std::optional<pageapps::Record> FindPageApp(hoststate::App& a, const std::string& path, bool follow);

// Points the record at its document's new place (path, page id, bookmarks)
// and logs "HTML file apps: <name> now opens <path>"; on a failed write the
// record with the new path, not stored.
pageapps::Record FollowDocument(hoststate::App& a, const std::string& path, const pageapps::Record& r);

// Finds the document through the record's file bookmark (a file in the
// Trash counts as found and is not followed); whether found, and the record.
std::pair<bool, pageapps::Record> RelocateByFileBookmark(hoststate::App& a, const pageapps::Record& r);
// The file bookmark, else the folder bookmark (the document under its old
// name in the folder's new place); the record as either left it.
pageapps::Record RelocateByBookmark(hoststate::App& a, const pageapps::Record& r);
// At a launch of an app whose document is gone: RelocateByBookmark, then the
// one HTML file in the bookmarked folder carrying the record's page id (and
// no other download mark) that no other app uses; with two such copies
// nothing is followed.
pageapps::Record RelocateForLaunch(hoststate::App& a, const pageapps::Record& r);

// The bookmarks of the file at path and of its folder ("" when one cannot
// be made).
std::pair<std::string, std::string> BookmarksFor(const std::string& path);

}  // namespace fernwick::installed
