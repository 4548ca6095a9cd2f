#include "tests/host/dashboard_client.h"

#include <fmt/format.h>
#include <re2/re2.h>

namespace fernwick::testing {

DashboardClient::DashboardClient(int port) : port_(port), host_(fmt::format("fernwick.localhost:{}", port)) {}

bool DashboardClient::Admit() {
  RawAnswer typed = Request(port_, host_, "/", "GET", "Sec-Fetch-Site: none\r\n");
  RawAnswer entered = Request(port_, host_, typed.header["location"]);
  const std::string cookie = entered.header["set-cookie"];
  cookie_ = cookie.substr(0, cookie.find(';'));
  RawAnswer page =
      Request(port_, host_, "/", "GET", "Cookie: " + cookie_ + "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n");
  token_.clear();
  RE2::PartialMatch(page.body, "<meta name=\"workspace-token\" content=\"([A-Za-z0-9_-]{43})\">", &token_);
  return !cookie_.empty() && !token_.empty();
}

RawAnswer DashboardClient::Api(const std::string& method, const std::string& target, const std::string& body) {
  std::string req = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nCookie: {}\r\n"
                                "X-Workspace-Token: {}\r\nOrigin: http://{}\r\n",
                                method, target, host_, cookie_, token_, host_);
  if (!body.empty() || method == "POST") {
    req += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
  }
  return ParseAnswer(RawExchange(port_, req + "\r\n" + body));
}

RawAnswer DashboardClient::Act(const std::string& type, const std::string& args) {
  return Api("POST", "/api/app/actions", fmt::format(R"({{"id":"d{}","type":"{}","args":{}}})", n_++, type, args));
}

}  // namespace fernwick::testing
