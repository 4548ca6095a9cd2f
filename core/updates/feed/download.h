// Downloading an artifact the feed named: the body is written under a
// temporary name in the folder while its SHA-256 is taken, at most size + 1
// bytes, and moved to the address's file name only when both the length and
// the digest match the feed.
#pragma once

#include <cstdint>
#include <string>

#include "lib/base/error.h"
#include "lib/http/client.h"

namespace fernwick::update {

// The path of the checked download in folder. Errors: "artifact url %q has
// no file name", "download <name>: HTTP <status>", "download <name>: got N
// bytes, want M", "download <name>: sha256 <digest> does not match the feed".
base::Result<std::string> Download(const http::Client& client, const std::string& url, const std::string& sha256,
                                   int64_t size, const std::string& folder,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace fernwick::update
