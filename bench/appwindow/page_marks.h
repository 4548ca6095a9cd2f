// The bench's page as a web engine's remote debugging port lists it. The
// page's first script writes the engine's own clock marks of its load into
// its title ("marks" and eight times in milliseconds since the epoch):
// navigation start, fetch start, connect start, connect end, request
// start, response start, the document's creation on commit (domLoading)
// and the script's run. The page is the
// same for the app's window and for the peer, and so is this reading.
#pragma once

#include <optional>
#include <string>

#include "lib/http/plain_client.h"

namespace fernwick::bench {

// The script that writes the marks, for the page's head.
inline constexpr char kMarksScript[] =
    "<script>{const t = performance.timing; document.title = "
    "['marks', t.navigationStart, t.fetchStart, t.connectStart, t.connectEnd, t.requestStart, t.responseStart, "
    "t.domLoading, Date.now()].join(' ')}</script>";

struct PageMarks {
  double navigation = 0, fetch = 0, connect = 0, connected = 0, request = 0, response = 0, commit = 0, script = 0;  // ms since the epoch
  std::string url;  // the page's address
};

// What one look at the list at 127.0.0.1:port found.
struct ListLook {
  bool answered = false;           // the port answered with a list
  std::optional<PageMarks> marks;  // a page of the list has written its marks
};

ListLook LookAtList(const http::PlainClient& client, int port);

}  // namespace fernwick::bench
