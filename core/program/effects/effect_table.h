// The one dispatcher of the shell's effect vocabulary: a table of the 77
// effect types, in the order of the list the core reports as implemented,
// each row naming the handler that carries it out and the run modes in
// which the core can.
//
// Adding a handler: write it as a function of (const EffectCall&) in a file
// of its own job (effect_call.h is all it needs), or wrap another package's
// operation in a captureless lambda, and point the type's row in
// effect_table.cc at it. A row changes; nothing else does.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// When the core can carry out a type, for the implemented list.
enum class Offered {
  kAlways,
  kAppsHost,     // only with an HTML file apps host
  kDesktopApp,   // only under the desktop app
  kShowsAsking,  // under the desktop app or with the core's own tray
  kNotDesktop,   // not under the desktop app
  kNever,        // routed, never offered
};

struct EffectRow {
  std::string_view type;
  std::string_view handler;  // the handler's name; "inline" for the dispatcher's own steps
  EffectHandler run;
  Offered offered;
};

// How the core runs.
struct RunMode {
  bool desktop_app = false;  // started with --shell-stdin
  bool own_tray = false;     // neither --shell-stdin nor --no-tray
  bool apps_host = false;    // an HTML file apps host exists
};

// The 77 rows, in the order of the implemented list.
std::span<const EffectRow> EffectTable();
// Carries out e with the row of its type in table (compared exactly);
// "not-yet" when no row has it.
std::optional<shellapi::Refusal> Dispatch(std::span<const EffectRow> table, const EffectCall& call);
// The types the core can carry out in mode, in table order.
std::vector<std::string> Implemented(std::span<const EffectRow> table, const RunMode& mode);
// The run mode of the running host.
RunMode ModeOf(const hoststate::App& a);

}  // namespace fernwick::host
