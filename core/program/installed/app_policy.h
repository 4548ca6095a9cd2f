// The network limits of apps that are not the person's own: what their
// accepted code reaches, the Content-Security-Policy that every answer of
// their address carries, the page a browser tab gets in place of the app,
// and the engine's reports of what the policy blocked.
//
// An app counts as the person's own when its record's owner is "yours" or
// the setting that treats every app as one's own is on; the tab page looks
// at the owner alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::installed {

inline constexpr std::string_view kPlaceholderPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
inline constexpr size_t kReportLimit = 65536;

// Adds one Content-Security-Policy value before the header goes out (at the
// first WriteHeader, write or Flush), unless that exact value is there.
class PolicyWriter : public http::WriterWrapper {
 public:
  PolicyWriter(http::ResponseWriter& inner, std::string value) : WriterWrapper(inner), value_(std::move(value)) {}
  void WriteHeader(int status) override;
  base::Status Write(std::string_view data) override;
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override;
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override;
  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override;
  base::Status Flush() override;
  base::Result<std::unique_ptr<http::Conn>> Hijack() override { return inner_.Hijack(); }

 private:
  void Add();
  std::string value_;
  bool added_ = false;
};

// The origins the document reaches as it is on disk now, only while its
// code is exactly `accepted`; empty for an app marked yours.
std::vector<std::string> ReachOfFile(const std::string& accepted, const pageapps::Record& r);
// Once per configuration folder (the marker apps/reach-backfilled): apps
// from elsewhere with accepted code, no reach and nothing pending get the
// reach of their document.
void BackfillAppReach(hoststate::App& a);

// Whether the request carries the app's window key as its "wisp-window"
// cookie.
bool WindowCookieValid(hoststate::App& a, const http::Request& r, const std::string& id);
// "/_/blocked": violation reports (204) or 403. True when answered.
bool ServeBlockedReport(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const pageapps::Record& rec);
// "/_/open-window", and the tab page that stands in for an app from
// elsewhere in a browser tab. True when answered.
bool ServeAppPlaceholder(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const pageapps::Record& rec);
// The policy every answer of the app's address carries; "" for an app
// counted as yours and for the offline copies' service worker.
std::string AppResponsePolicy(hoststate::App& a, const http::Request& r, const pageapps::Record& rec);

}  // namespace fernwick::installed
