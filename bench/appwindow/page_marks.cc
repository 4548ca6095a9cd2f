#include "bench/appwindow/page_marks.h"

#include <sstream>

#include "lib/json/reader.h"

namespace fernwick::bench {

ListLook LookAtList(const http::PlainClient& client, int port) {
  ListLook look;
  http::PlainRequest req;
  req.port = port;
  req.target = "/json/list";
  req.connect_timeout = std::chrono::milliseconds(1000);
  req.timeout = std::chrono::milliseconds(5000);
  auto answer = client.Fetch(req, 1 << 20);
  if (!answer || answer->status != 200) return look;
  auto list = json::Read(answer->body);
  if (!list || !list->IsArray()) return look;
  look.answered = true;
  for (size_t i = 0; i < list->size(); ++i) {
    const json::Value& target = (*list)[i];
    if (target["type"].StringOr("") != "page") continue;
    std::istringstream title{std::string(target["title"].StringOr(""))};
    std::string word;
    PageMarks m;
    if (!(title >> word) || word != "marks" ||
        !(title >> m.navigation >> m.fetch >> m.connect >> m.connected >> m.request >> m.response >> m.commit >> m.script))
      continue;
    m.url = std::string(target["url"].StringOr(""));
    look.marks = m;
  }
  return look;
}

}  // namespace fernwick::bench
