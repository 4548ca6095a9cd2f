// An App in process for tests of the dashboard grants: the trust fixture
// (trust_test_fixture.h) with the dashboard's entry in the shell core's
// state model.
#pragma once

#include "core/shell/state/core_state.h"
#include "core/program/shell_side/dashboard_grants.h"
#include "core/program/trusted/trust_test_fixture.h"

namespace fernwick::desktop::testing {

class DashboardApp : public flows::testing::TrustApp {
 protected:
  void InstallEntries(corestate::CoreState::Options& opts) override { InstallDashboardGrants(a, opts); }
};

}  // namespace fernwick::desktop::testing
