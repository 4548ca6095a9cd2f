// What one line of the core's event stream means, and which snapshots are
// new. HostStreamState judges every snapshot that reaches one loopback
// client, from stream lines and from answers to requests alike, by its
// record version, epoch (one run of the core) and revision; receive() turns
// a line into the list of changes (HostStreamChange) its owner applies in
// order. A plain value: no locking, no input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/model/host_notice.h"
#include "app/model/screen_enums.h"
#include "app/records/snapshot.h"
#include "lib/base/error.h"

namespace fernwick::app::hostclient {

// The notice types live with the value model, where the text table reads
// them too.
using model::HostNotice;
using model::HostNoticeTarget;

// The kind a raw value names, or nothing.
std::optional<HostNotice::Kind> NoticeKind(std::string_view raw);

// One thing a line or an accepted snapshot asks of the client.
struct HostStreamChange {
  struct show {
    records::WireSnapshot snapshot;
    bool operator==(const show&) const = default;
  };
  struct newEpoch {
    std::string old;
    std::string now;  // the epoch that takes over
    bool operator==(const newEpoch&) const = default;
  };
  struct ended {
    std::string reason;
    bool operator==(const ended&) const = default;
  };
  struct unsupported {
    int64_t version = 0;
    bool operator==(const unsupported&) const = default;
  };
  struct notice {
    HostNotice value;
    bool operator==(const notice&) const = default;
  };
  struct openSettings {
    model::SettingsPane pane = model::SettingsPane::general;
    bool operator==(const openSettings&) const = default;
  };
  struct openURL {
    std::string address;
    bool operator==(const openURL&) const = default;
  };
  struct restartToUpdate {
    bool operator==(const restartToUpdate&) const = default;
  };
  std::variant<show, newEpoch, ended, unsupported, notice, openSettings, openURL, restartToUpdate> value;
  bool operator==(const HostStreamChange&) const = default;
};

// The snapshot line "a snapshot event has no snapshot" fails with.
inline constexpr std::string_view kSnapshotMissing = "a snapshot event has no snapshot";

struct HostStreamState {
  std::string epoch;  // of the last accepted snapshot; empty before the first
  int64_t rev = -1;   // of the last accepted snapshot
  bool ended = false;  // the core said "bye" on this stream

  // The revision a new stream connection continues after: rev when above
  // 0, else 0.
  int64_t since() const { return rev > 0 ? rev : 0; }

  // The changes one line (without its line end) yields. A line that is no
  // event (not JSON, no "type", a member of the wrong type, a snapshot that
  // does not read), and a "snapshot" line without one (kSnapshotMissing),
  // fail as data errors of app/coding and leave the state as it was. Only
  // "snapshot" and "bye" lines change the state.
  base::Result<std::vector<HostStreamChange>> receive(std::string_view line);

  // The changes one snapshot yields: unsupported for a version other than 1
  // (state unchanged); show for the first snapshot (or any while the held
  // epoch is empty); newEpoch then show for another epoch, whatever its
  // revision; show for a higher revision of the same epoch; nothing for an
  // equal or lower one.
  std::vector<HostStreamChange> accept(const records::WireSnapshot& snapshot);

  bool operator==(const HostStreamState&) const = default;
};

}  // namespace fernwick::app::hostclient
