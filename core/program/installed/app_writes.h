// Writes the core makes for an app to a file that may be an app's document
// (full access writing anywhere, the app's own document included): noted
// before they happen as the core's own, so the change they cause is not
// taken for an outside edit, and recorded afterwards in the code state of
// every app whose document is that file.
#pragma once

#include <string>
#include <string_view>

#include "core/program/app_state/app.h"

namespace fernwick::installed {

// The core is about to write bytes to path for an app.
void NoteBeforeOwnWrite(hoststate::App& a, const std::string& path, std::string_view bytes);
// The write failed: its note goes, unless a newer write of the path noted
// other bytes.
void ForgetFailedOwnWrite(hoststate::App& a, const std::string& path, std::string_view bytes);
// The write to path was made: noted as the core's own again, and each app
// whose document is that file (links followed) records the new code
// (AppWrite, with the download mark and the shared flag of its document);
// a failure is only logged. The shells are told.
void NoteAppWrite(hoststate::App& a, const std::string& path, std::string_view bytes);
// Whether these bytes at path are the core's own write of the last moments.
bool IsOwnAppWrite(hoststate::App& a, const std::string& path, std::string_view bytes);
// Someone else changed path to bytes: the single-file site that holds it
// learns that the file differs from its own last write (when the bytes are
// not that write), so that its bytes no longer count as its echo.
void RecordServerOutsideObservation(hoststate::App& a, const std::string& path, std::string_view bytes);

}  // namespace fernwick::installed
