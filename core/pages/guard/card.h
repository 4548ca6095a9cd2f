// The data-loss card: what a page with a pending data-loss event shows in
// itself, a small card fixed to the top right corner that says what was
// lost, offers the choices the guard allows and resolves the event through
// POST /_/data-loss/{token} with no help from the page's own script. The
// serving of a page load wraps it in the banner markers, so a save strips it.
//
// Texts, by the event's reason ("" for a save that removed data):
//   title  "Some saved data was removed" (or one of the outside-change titles)
//   detail "A save from this page removed 10 items. Lost: todos."
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/loss_guard/client_event.h"

namespace fernwick::server::guard_link {

// The card's markup, with its script.
std::string GuardBarHTML(const dataguard::ClientEvent& event);
// The card's title and detail.
std::pair<std::string, std::string> GuardCardText(const dataguard::ClientEvent& event);
// "A save from this page removed 2 items. Lost: todos, notes."
std::string GuardSummaryText(const dataguard::ClientEvent& event);
// The first three typed rows as label: "value", joined by "; ", and " and N more".
std::string GuardTypedText(const std::vector<dataguard::TypedRow>& rows);
// The label of a typed path: api.todos[3].due_date gives "due date".
std::string GuardTypedLabel(std::string_view path);
// "1 item", "3 values".
std::string GuardPlural(int64_t count, std::string_view word);

}  // namespace fernwick::server::guard_link
