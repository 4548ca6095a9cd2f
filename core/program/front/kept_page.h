// The Recovered changes page: every kept copy of every document's history
// (the copies kept before an outside change removed data and before a
// restore), on http://127.0.0.1:<port>/recovered, where the person shows a
// copy in the file manager and deletes copies one by one or all copies of
// one document.
//
// The page opens from a one-time link (OpenKeptPage); redeeming it sets the
// session cookie "fernwick_kept" (path /recovered, HTTP-only, same-site
// strict). Every change is a form post to /recovered/action from the page's
// own origin carrying the session's form token. Every answer carries the
// strict page headers with a fresh style nonce.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shell/planner/kept_template.h"
#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// The page's markup is the command side's shared template.
using appcore::KeptDocument;
using appcore::KeptRow;
using appcore::KeptView;
using appcore::RenderKeptPage;

inline constexpr std::string_view kKeptCookie = "fernwick_kept";
inline constexpr std::string_view kKeptMissing = "Original file not found here";

// Mints a one-time link and opens it in the browser (failures are logged).
void OpenKeptPage(hoststate::App& a);
// Answers every request for "/recovered" and below on 127.0.0.1.
void ServeKept(hoststate::App& a, http::ResponseWriter& w, http::Request& r);
// Carries out one action; its result code ("deleted", "deleted-all",
// "revealed", "gone" or "failed").
std::string KeptAction(hoststate::App& a, const std::string& action, const std::string& folder, const std::string& name,
                       const std::vector<std::string>& names);
// Every document with kept copies, in the store's order.
std::vector<KeptDocument> KeptDocuments(hoststate::App& a);
// "0 KB" .. "1023 KB", then "1.0 MB" and on.
std::string KeptSize(int64_t bytes);
// "Jan 2, 2026, 3:04 PM" in the local time zone.
std::string KeptWhen(std::chrono::system_clock::time_point t);
// A path inside home as "~/" and the rest; any other path as it is.
std::string TildePath(hoststate::App& a, const std::string& path);

}  // namespace fernwick::host
