// The names and sentences the permission request window builds from a
// question. Every value that came from a page, an app or the core (names,
// paths, commands, service names and summaries) is cleaned as page text
// before it is used. Pure functions of the question (unknownFolder also of
// the home folder).
#pragma once

#include <string>
#include <string_view>

#include "app/model/program_request.h"

namespace fernwick::app::controls::RequestControls {
using model::ProgramRequest;

// The document's last path component when it holds a "/", else the
// document.
std::string documentName(const ProgramRequest& request);
// The last path component of path; the program when that is empty.
std::string fileName(const ProgramRequest& request);
// The document name; the file name when that is empty.
std::string callerName(const ProgramRequest& request);
// The app's name, which the core puts in detail; else the document name;
// else "HTML file app".
std::string appName(const ProgramRequest& request);

// Why a team HTML file asks: its code changed ("team"), or it always asks.
std::string teamNote(const ProgramRequest& request);
// The path, with home written "~", or the folder when there is no path.
std::string unknownFolder(const ProgramRequest& request, std::string_view home);
// As above with the person's home folder ($HOME).
std::string unknownFolder(const ProgramRequest& request);
// Why an unknown file asks: downloaded, a broken signature, or no record.
std::string unknownReason(const ProgramRequest& request);
// The full-access question: the file operation on its target, or the
// command.
std::string fullAccessTitle(const ProgramRequest& request);
// What full access lets the app do, and, for an app that is not the
// person's own, that it was made elsewhere.
std::string fullAccessWarning(const ProgramRequest& request);
// Why an app whose outside scripts carry no fixed hash cannot have full
// access, and what to do.
std::string unpinnedTitle(const ProgramRequest& request);
// Who wants to use which background service, for what.
std::string serviceCallerBody(const ProgramRequest& request);

// Whether the core itself offers to fix the scripts (never the sample
// table).
bool offersFixScripts(const ProgramRequest& request);

// The part of path after its last "/", trailing slashes ignored: "b" for
// "a/b/", "/" for "/", "" for "".
std::string LastPathComponent(std::string_view path);

}  // namespace fernwick::app::controls::RequestControls
