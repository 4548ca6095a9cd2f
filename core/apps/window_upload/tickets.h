// The upload tickets of one app window. A call whose arguments are too
// large for the window link asks for a ticket first; the page then posts
// the arguments' bytes under it to its app's address (route.h), and they go
// on as that call's arguments.
//
// A ticket is 128 bits from the kernel's random source, written as 32 hex
// digits. It names one call of one page load, is good for one request
// within kTicketLife of its making, and takes at most its upload's byte
// limit. A window holds one upload at a time: from the ticket's making
// until its bytes have come (or it expired, was cancelled, or the page
// load ended), a second ask is "busy".
//
// Thread-safe: the link's reader makes tickets while requests take them.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::windowupload {

inline constexpr std::chrono::seconds kTicketLife{10};
// The most bytes an upload may carry, whatever the window asks: under the
// longest line of the window link, so the call's frame stays one line.
inline constexpr size_t kMaxUploadBytes = 22 << 20;

using Clock = std::chrono::steady_clock;

// One call waiting for its arguments.
struct Upload {
  std::string load;  // the page load the call belongs to
  std::string key;   // the call's id ("<load>.<page's id>")
  std::string power, method;
  bool user = false;  // a click or key press started it
  size_t limit = 0;   // the most bytes its arguments may take
};

class Tickets {
 public:
  // A new ticket for u, good until now + kTicketLife; u.limit is held to
  // kMaxUploadBytes. Fails "busy" while another upload is held (an expired
  // ticket not taken yet is dropped first).
  base::Result<std::string> Make(Upload u, Clock::time_point now);
  // Takes the ticket for its one request: its upload, which is then held
  // as arriving until Arrived. Fails "permission_denied" for a text that is
  // not the ticket held (wrong, or already taken) or when the page load is
  // no longer the ticket's, and "expired" once its time has passed (the
  // ticket is dropped then).
  base::Result<Upload> Take(std::string_view ticket, std::string_view load, Clock::time_point now);
  // The bytes of the upload taken for key have come: true when its call is
  // still wanted (not cancelled, the load not ended). The upload is no
  // longer held either way.
  bool Arrived(std::string_view key);
  // The window cancelled the call key: its ticket goes, or its arriving
  // bytes will not be used.
  void Cancel(std::string_view key);
  // The page load ended or the window went: nothing is held.
  void Clear();

 private:
  enum class Phase { kNone, kTicket, kArriving };
  mutable std::mutex mu_;
  Phase phase_ = Phase::kNone;
  bool wanted_ = false;
  std::string ticket_;
  Upload upload_;
  Clock::time_point until_{};
};

}  // namespace fernwick::windowupload
