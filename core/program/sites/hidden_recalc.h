// The program's one hidden recalculation runner as each site's server
// sees it.
#pragma once

#include <memory>

#include "core/pages/data/recalc_waits.h"

namespace fernwick::recalc {
class Runner;
}

namespace fernwick::flows {

// A site's view of runner: its runs and secret, its errors carrying the
// waits' outcome codes.
std::shared_ptr<server::RecalcRunner> SiteRecalcRunner(std::shared_ptr<recalc::Runner> runner);

}  // namespace fernwick::flows
