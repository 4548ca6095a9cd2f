// GuardWriteBack: the data-loss guard's side of a site that writes pages.
// It carries out a person's choice on a page's pending event (worked out on
// the page's guard queue without the write lock, then written as a data
// edit under it, published and told to the tabs), answers the data-loss
// routes (GET and POST /_/data-loss/{token}), and hands changes the shared
// outside-change watcher saw to the guard and the host.
//
// Holds no state of its own: built over the site, the guard link, the live
// sync, the save road and the data writes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/history/loss_guard/guard.h"
#include "core/pages/data/data.h"
#include "core/pages/guard/guard_link.h"
#include "core/pages/tabs/live.h"
#include "core/pages/save/save_road.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace fernwick::server::guard_writeback {

// The components the write-back goes through; each outlives it.
struct Parts {
  const guard_link::GuardLink& guard_link;
  const live::Live& live;
  save::SaveRoad& save;
  data::Data& data;
};

class GuardWriteBack {
 public:
  GuardWriteBack(const site::Site& site, Parts parts) : site_(site), parts_(parts) {}
  GuardWriteBack(const GuardWriteBack&) = delete;
  GuardWriteBack& operator=(const GuardWriteBack&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // Carries out the person's choice for the page's pending event: worked out
  // on the page's guard queue without the document's write lock, then the
  // page written under it when the choice puts data back (refused when the
  // page changed in between).
  // host: the host the choice came to ("" : the site's own), for the page's
  // stored form.
  base::Result<dataguard::ResolveResult> ResolveGuard(const std::shared_ptr<session::File>& doc, std::string_view id,
                                                      std::string_view choice, std::string_view host = "") const;
  // The shared watcher's hooks: a page changed outside, under its write
  // lock (the guard looks at it later) and after it (the host is told).
  // Only the site whose registry maps the path to this document acts.
  void ObserveExternalChange(session::File& doc, const std::string& key, std::string_view bytes) const;
  void TellExternalChange(session::File& doc, const std::string& path, std::string_view bytes) const;

  // GET and POST /_/data-loss/{token} (data_loss_routes.cc).
  void HandleDataLossGet(http::ResponseWriter& w, http::Request& r) const;
  void HandleDataLossResolve(http::ResponseWriter& w, http::Request& r) const;

 private:
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  Parts parts_;
};

}  // namespace fernwick::server::guard_writeback
