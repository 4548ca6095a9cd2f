// One Corvanta Local folder's move: resolved and checked as a folder to
// serve, locked, then carried served-only or with its sync session. Gives
// the folder's receipt entry ("skipped" with a blocker code, "started" when
// it stopped after its bookkeeping was carried, or "done").
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/sync/localimport/receipt.h"
#include "core/sync/localimport/settings.h"

namespace fernwick::hostmove {

// REQUIRES: the caller runs the only move (State::move_running set by it).
localimport::ReceiptRoot MoveRoot(hoststate::App& a, const std::string& user_data,
                                  const localimport::Settings& settings, localimport::Receipt& receipt,
                                  const localimport::Root& root);

}  // namespace fernwick::hostmove
