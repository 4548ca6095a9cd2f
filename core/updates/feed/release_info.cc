#include "core/updates/feed/release_info.h"

#include "core/updates/feed/version.h"
#include "core/updates/state/records.h"
#include "lib/json/reader.h"

namespace fernwick::update {

base::Result<std::optional<Info>> Check(const http::Client& client, const std::string& running,
                                        const std::string& url, const base::Context& stop) {
  http::ClientRequest req;
  req.url = url;
  req.context = stop;
  req.timeout = std::chrono::seconds(5);
  auto resp = TRY(client.Do(req));
  if (resp->status != 200) return base::Fail(fmt::format("release info: HTTP {}", resp->status));
  std::string body = TRY(resp->ReadBody());
  auto v = json::Read(body);
  if (!v) return base::Fail("release info: " + v.error().message());
  Info info{TextOf(*v, "latest"), TextOf(*v, "url")};
  if (info.latest.empty() || CompareVersions(info.latest, running) <= 0) return std::optional<Info>();
  return std::optional<Info>(info);
}

}  // namespace fernwick::update
