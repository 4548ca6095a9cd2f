// Answers the person gave that the core keeps and the settings can take
// back: whether one HTML page may run commands on this computer (PageGrant)
// and whether one caller may call an installed app's background service
// (ServiceGrant).
//
// JSON form: every field required, each a text. ServiceGrant's serviceID
// travels under "serviceId" (lower-case d), as in the core's own record;
// every other key is the field's name.
#pragma once

#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct PageGrant {
  std::string id;
  std::string name;
  std::string path;
  std::string answer;  // "allow" or "never"

  const std::string& identity() const { return id; }
  bool operator==(const PageGrant&) const = default;
  static base::Result<PageGrant> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct ServiceGrant {
  std::string id;
  std::string serviceID;  // key "serviceId"
  std::string serviceName;
  std::string callerOrigin;  // "file:", "folder:" or "app:" and what it names
  std::string callerLabel;
  std::string answer;  // "allow" or "never"
  std::string at;      // the core's text

  const std::string& identity() const { return id; }
  bool operator==(const ServiceGrant&) const = default;
  static base::Result<ServiceGrant> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
