// A browser's tab on the running program's dashboard: it enters through a
// fresh one-time ticket as a typed address does, keeps the session cookie
// and the page token, and calls the interface under "/api/app/" with both.
#pragma once

#include <string>

#include "tests/host/raw_http.h"

namespace fernwick::testing {

class DashboardClient {
 public:
  explicit DashboardClient(int port);
  // Enters the dashboard; false when no cookie or token came.
  bool Admit();
  // A call of the interface with the cookie, the token and the dashboard's
  // origin.
  RawAnswer Api(const std::string& method, const std::string& target, const std::string& body = "");
  // Posts an action {"id","type","args"} with a fresh id.
  RawAnswer Act(const std::string& type, const std::string& args);

 private:
  int port_;
  std::string host_, cookie_, token_;
  int n_ = 0;
};

}  // namespace fernwick::testing
