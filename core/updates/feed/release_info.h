// The unsigned release information {"latest", "url"}: which version is the
// newest and where a person gets it, for builds that do not update
// themselves.
#pragma once

#include <optional>
#include <string>

#include "lib/base/error.h"
#include "lib/http/client.h"

namespace fernwick::update {

struct Info {
  std::string latest;
  std::string url;
};

// The release information at url when it names a version above running;
// none when not; "release info: HTTP <status>" or the transport or decode
// error. The whole exchange is limited to 5 s and ends at once when stop
// does (a quit does not wait for it).
base::Result<std::optional<Info>> Check(const http::Client& client, const std::string& running,
                                        const std::string& url, const base::Context& stop = {});

}  // namespace fernwick::update
