#include "core/program/move_in/hold_ports.h"

#include "core/pages/site/guards.h"
#include "core/program/app_state/held_ports.h"
#include "core/program/front/legacy_ports.h"
#include "core/program/front/recovery.h"
#include "core/program/move_in/move_facts.h"
#include "core/program/sites/origins.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/localimport/receipt.h"
#include "core/system/config/config.h"
#include "lib/base/strings.h"

namespace fernwick::hostmove {

using hoststate::App;
using hoststate::RecoveryKind;

namespace {

// Whether the path (without its leading "/") names a page or a folder.
bool PagePath(std::string_view rel) {
  if (rel.find('\\') != std::string_view::npos || rel.starts_with("_/")) return false;
  size_t at = 0;
  std::string_view last;
  for (;;) {
    const size_t slash = rel.find('/', at);
    last = rel.substr(at, slash == std::string_view::npos ? rel.npos : slash - at);
    if (last == "." || last == "..") return false;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return true;
  const std::string ext = base::ToLower(last.substr(dot));
  return ext == ".htm" || ext == ".html" || ext == ".fernwick";
}

}  // namespace

void HoldLocalPorts(App& a) {
  auto receipt = localimport::LoadReceipt(ReceiptPath(a), "");
  if (!receipt) return;
  for (const localimport::ReceiptRoot& e : receipt->roots)
    if (e.state == localimport::kDone) (void)HoldLocalPort(a, e.folder_id, static_cast<int>(e.local_port));
}

bool HoldLocalPort(App& a, const std::string& folder_id, int port) {
  if (port <= 0 || port > 65535 || port == a.rt->port.load()) return false;
  {
    std::lock_guard lk(a.mu);
    for (const auto& p : a.parked)
      if (p->port == port) return p->kind == RecoveryKind::kMovedFromSibling;
  }
  return host::ParkPortTo(a, "moved:" + folder_id, port, host::kNothingOpenPage, RecoveryKind::kMovedFromSibling,
                          [&a, folder_id](const http::Request& r) { return LocalPortTarget(a, folder_id, r); });
}

std::optional<std::string> LocalPortTarget(App& a, const std::string& folder_id, const http::Request& r) {
  if (!server::EligibleNavigation(r, [&a](const std::string& h) { return flows::OwnsOrigin(a, h); }))
    return std::nullopt;
  std::string_view rel = r.url.path;
  if (rel.starts_with('/')) rel.remove_prefix(1);
  if (!PagePath(rel)) return std::nullopt;
  if (!a.mounts) return std::nullopt;
  for (const config::ServedFolder& sf : a.rt->cfg->ServedFolderList()) {
    if (sf.ID != folder_id) continue;
    std::string to = a.mounts->Address(sf) + r.url.EscapedPath();
    if (!r.url.raw_query.empty()) to += "?" + r.url.raw_query;
    return to;
  }
  return std::nullopt;
}

}  // namespace fernwick::hostmove
