// Pointing an installed app at a file the person picked because its
// document moved or was replaced: the picked file is checked, its facts
// gathered (the pick), and the store decides whether it is the same page.
// The same page keeps everything but its path; a new file loses the powers
// bound to the file ("files", "full-access", "clipboard-read"), each logged
// as a "revoke" entry and withdrawn from an open window, and its code is
// remembered afresh.
#pragma once

#include <string>

#include "core/apps/channel/protocol.h"
#include "core/apps/store/owner.h"
#include "core/apps/store/record.h"
#include "core/apps/store/store.h"
#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::installed {

inline constexpr std::string_view kNotHTMLFile = "not an HTML file";

// Whose the document at path is: "yours" for one this core made or one the
// person claimed earlier (by an answer or a command), else the download
// mark decides. claimed is set for a claimed one.
base::Result<pageapps::OwnerDecision> DecideAppOwner(hoststate::App& a, const std::string& path, bool* claimed);

// The facts of the file at path for an app record. A file that is not a
// plain file of at most 50 MiB gives no page id, code or reach.
base::Result<pageapps::Pick> PickFor(hoststate::App& a, const std::string& path);

// Points the record at the checked path (see above); logs
// "HTML file apps: <name> now opens <path>".
base::Result<pageapps::LocateResult> LocateFile(hoststate::App& a, const std::string& path, const pageapps::Record& r);

// The window's locate request: a fresh launch on the new document, or a
// refusal "notHTML", "missing" or "failed" (with the picked path and the
// app's name, except for a failed locate).
pageapps::Launch LocatePageApp(hoststate::App& a, const pageapps::Record& r, const std::string& path);

// The "app.locate" effect's operation; errors carry the refusal as their
// code (AppRefusalCode).
base::Status LocatePageAppAt(hoststate::App& a, const std::string& id, const std::string& path);

}  // namespace fernwick::installed
