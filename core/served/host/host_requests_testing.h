// Requests to a test host's folder from the unit tests: one request under
// the folder's Host header with the answer as the tests read it (status,
// headers, body), or an empty answer after a failed expectation that names
// the error.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/host/test_host.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  int status = 0;
  http::Header header;
  std::string body;
};

// method target with the headers hdr (after Host) and body; at most limit
// bytes of answer, 30 seconds.
inline Answer Ask(http::PlainClient& client, const TestHost& host, std::string_view method, std::string_view target,
                  const Headers& hdr = {}, std::string_view body = {}, size_t limit = 4 << 20) {
  http::PlainRequest req;
  req.method = std::string(method);
  req.port = host.port;
  req.target = std::string(target);
  req.header.Set("Host", host.public_host);
  for (const auto& [k, v] : hdr) req.header.Set(k, v);
  req.body = body;
  req.timeout = std::chrono::seconds(30);
  auto a = client.Fetch(req, limit);
  EXPECT_TRUE(a) << (a ? "" : a.error().message());
  if (!a) return {};
  return Answer{a->status, a->header, a->body};
}

}  // namespace fernwick::servedhost::testing
