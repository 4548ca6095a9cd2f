#include "app/hostclient/stream_state.h"

#include <array>
#include <utility>

#include "app/coding/document.h"
#include "app/coding/failure.h"

namespace fernwick::app::hostclient {

namespace {

constexpr std::array<std::pair<std::string_view, HostNotice::Kind>, 6> kKinds{{
    {"conflict", HostNotice::Kind::conflict},
    {"keyStopped", HostNotice::Kind::keyStopped},
    {"addedToTeam", HostNotice::Kind::addedToTeam},
    {"scriptsNotFixed", HostNotice::Kind::scriptsNotFixed},
    {"newAppFailed", HostNotice::Kind::newAppFailed},
    {"appFirstCommandAfterEdit", HostNotice::Kind::appFirstCommandAfterEdit},
}};

// The pane a raw value names exactly; general for any other text.
model::SettingsPane PaneNamed(const std::optional<std::string>& raw) {
  if (!raw) return model::SettingsPane::general;
  return model::FromRaw<model::SettingsPane>(*raw).value_or(model::SettingsPane::general);
}

}  // namespace

std::optional<HostNotice::Kind> NoticeKind(std::string_view raw) {
  for (const auto& [name, kind] : kKinds)
    if (name == raw) return kind;
  return std::nullopt;
}

base::Result<std::vector<HostStreamChange>> HostStreamState::receive(std::string_view line) {
  auto read = coding::DecodeDocument<records::WireEvent>(line);
  if (!read) return std::unexpected(std::move(read).error());
  records::WireEvent& event = *read;
  std::vector<HostStreamChange> out;
  const std::string& type = event.type;
  if (type == "snapshot") {
    if (!event.snapshot)
      return std::unexpected(coding::MakeFailure(coding::Failure::kDataCorrupted, coding::Path(), kSnapshotMissing));
    return accept(*event.snapshot);
  }
  if (type == "notice") {
    if (!event.id || !event.kind) return out;
    auto kind = NoticeKind(*event.kind);
    if (!kind) return out;
    out.push_back({HostStreamChange::notice{HostNotice{*event.id, *kind, event.folderID, event.name.value_or(""),
                                                       event.detail.value_or("")}}});
  } else if (type == "restartToUpdate") {
    out.push_back({HostStreamChange::restartToUpdate{}});
  } else if (type == "openSettings") {
    out.push_back({HostStreamChange::openSettings{PaneNamed(event.detail)}});
  } else if (type == "openURL") {
    if (event.detail && !event.detail->empty()) out.push_back({HostStreamChange::openURL{*event.detail}});
  } else if (type == "bye") {
    ended = true;
    out.push_back({HostStreamChange::ended{event.reason.value_or("")}});
  }
  // "ping" and types of a later core change nothing.
  return out;
}

std::vector<HostStreamChange> HostStreamState::accept(const records::WireSnapshot& snapshot) {
  if (snapshot.v != 1) return {{HostStreamChange::unsupported{snapshot.v}}};
  if (epoch.empty()) {
    epoch = snapshot.epoch;
    rev = snapshot.rev;
    ended = false;
    return {{HostStreamChange::show{snapshot}}};
  }
  if (snapshot.epoch != epoch) {
    std::string old = std::exchange(epoch, snapshot.epoch);
    rev = snapshot.rev;
    ended = false;
    return {{HostStreamChange::newEpoch{std::move(old), snapshot.epoch}}, {HostStreamChange::show{snapshot}}};
  }
  if (snapshot.rev <= rev) return {};
  rev = snapshot.rev;
  return {{HostStreamChange::show{snapshot}}};
}

}  // namespace fernwick::app::hostclient
