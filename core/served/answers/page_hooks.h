// The hooks through which a served folder's pages reach the rest of the
// program: page command and background-service calls and their event
// streams, the installed-app actions, opening a path for the person and
// the unsaved-changes report. The program area fills what it offers;
// every hook may be absent, and a route whose hook is absent answers that
// the action is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/shared/page_call/ref.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::servedfront {

// One call: (context, the calling page, the request body) to (status, the
// answer's JSON bytes).
using PageCallHook =
    std::function<std::pair<int, std::string>(const base::Context&, const pagecall::Ref&, std::string_view body)>;
// Takes one event's bytes; false once the page is gone.
using EventSink = std::function<bool(std::string_view event)>;
// An event stream: sends events through the sink until it returns.
using PageEventsHook = std::function<void(const base::Context&, const pagecall::Ref&, const EventSink& sink)>;
// An installed-app action on a document (absolute path): a refusal text for
// the person (empty when none), or an error.
using AppActionHook = std::function<base::Result<std::string>(const std::string& path)>;
// Opens a path for the person on behalf of a document: (document path,
// action, path) to a refusal text (empty when done).
using OpenPathHook =
    std::function<std::string(const std::string& doc, const std::string& action, const std::string& path)>;
// A page's unsaved-changes report: document path, tab, sequence number,
// unsaved, frozen, and whether an installed app's window sent it.
using UnsavedReportHook = std::function<void(const std::string& doc, const std::string& tab, int64_t seq,
                                             bool unsaved, bool frozen, bool app_window)>;

struct PageHooks {
  PageCallHook pageCall;
  PageEventsHook pageEvents;
  PageCallHook serviceCall;
  PageEventsHook serviceEvents;
  // Send to Agent pressed on a page (body: mode and action).
  PageCallHook agentSend;
  AppActionHook installApp;
  AppActionHook openApp;
  OpenPathHook openPath;
  UnsavedReportHook onUnsavedReport;
};

}  // namespace fernwick::servedfront
