// This build's version: what the update commands report and what the
// running core announces to the desktop app and records with its update
// health marks.
#pragma once

namespace fernwick::client {

inline constexpr const char* kVersion = "2.3.0";

}  // namespace fernwick::client
