// The address an app being installed takes: the slug of its document's own
// site when it had one (that site closes, its registrations and read roots
// kept aside), else a new word slug; given back when the install fails,
// and the kept registrations moved onto the app's site when it succeeds.
// Also the taking of a file away from every site that is not an app's once
// it becomes an app's document.
#pragma once

#include <string>

#include "core/apps/store/record.h"
#include "core/pages/session/manager.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

struct AdoptedAddress {
  std::string address;
  std::string adopted;  // the slug taken over ("" for a new one)
  server::session::Snapshot kept;  // of the document's closed own site
};

// The address for the app of the document at path (canonical).
AdoptedAddress PrepareAppInstallAddress(hoststate::App& a, const std::string& path);
// After a failed install: an adopted slug is remembered for the document's
// path again (its site comes back at the next open).
void RollbackAdoptedAppAddress(hoststate::App& a, const std::string& path, const AdoptedAddress& adopted);
// After an install: the page already open keeps saving on the app's site
// (its registration moved there with its token); the person's own app gets
// the kept read roots again. Nothing for a document in a serving served
// folder.
void FinishAppInstallAddress(hoststate::App& a, const std::string& path, const AdoptedAddress& adopted,
                             const pageapps::Record& installed);
// Takes path away from every site that is not an app's: a document's own
// site for it closes, other sites drop its registration; its live-sync
// subscribers go.
void DetachNonAppSite(hoststate::App& a, const std::string& path);

}  // namespace fernwick::installed
