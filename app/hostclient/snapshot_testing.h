// Snapshot documents for the host client's tests: the least snapshot the
// core can send (every required member at its default) with the version,
// revision and epoch a case needs.
#pragma once

#include <cstdint>
#include <string>

#include "app/records/host_wire_coding.h"
#include "app/records/snapshot.h"

namespace fernwick::app::hostclient::testing {

inline records::WireSnapshot Snapshot(int64_t rev, std::string epoch = "e1", int64_t v = 1) {
  records::WireSnapshot s;
  s.v = v;
  s.rev = rev;
  s.epoch = std::move(epoch);
  return s;
}

inline std::string SnapshotJSON(int64_t rev, std::string epoch = "e1", int64_t v = 1) {
  return records::HostWireCoding::Encode(Snapshot(rev, std::move(epoch), v));
}

// A stream line carrying that snapshot.
inline std::string SnapshotLine(int64_t rev, std::string epoch = "e1", int64_t v = 1) {
  return R"({"type":"snapshot","snapshot":)" + SnapshotJSON(rev, std::move(epoch), v) + "}";
}

}  // namespace fernwick::app::hostclient::testing
