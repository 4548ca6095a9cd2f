#include "core/program/front/legacy_ports.h"

#include "core/system/config/config.h"
#include "core/program/front/listener.h"
#include "core/program/sites/origins.h"
#include "core/program/front/recovery.h"
#include "core/pages/site/guards.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::host {

using flows::OwnsOrigin;
using hoststate::App;
using hoststate::Parked;
using hoststate::RecoveryKind;
using hoststate::Runtime;
using hoststate::SaveConfig;

namespace {

using namespace std::chrono_literals;

// The gate in front of every held port: the exact loopback Host of the port,
// and no cross-site request but an eligible navigation.
http::Handler ParkedHandler(App& a, int port, std::string_view page, TargetFunc target) {
  return [&a, port, page, target = std::move(target)](http::ResponseWriter& w, http::Request& r) {
    if (!server::ValidateHostName(r, server::LoopbackHosts(port))) {
      http::Error(w, "Forbidden", 403);
      return;
    }
    if (r.header.Get("Sec-Fetch-Site") == "cross-site" &&
        !server::EligibleNavigation(r, [&a](const std::string& h) { return OwnsOrigin(a, h); })) {
      http::Error(w, "Forbidden", 403);
      return;
    }
    if (auto to = target ? target(r) : std::nullopt) {
      WriteRecoveryRedirect(w, *to);
      return;
    }
    WriteRecoveryPage(w, page);
  };
}

}  // namespace

std::string_view KindText(RecoveryKind k) {
  switch (k) {
    case RecoveryKind::kDead:
      return "dead";
    case RecoveryKind::kRevoked:
      return "revoked";
    case RecoveryKind::kMovedFromSibling:
      return "moved from Corvanta Local";
    default:
      return "ordinary";
  }
}

bool ParkPortTo(App& a, const std::string& anchor, int port, std::string_view page, RecoveryKind kind,
                TargetFunc target) {
  auto l = http::ListenTCP("127.0.0.1", port);
  if (!l) {
    a.Logf("Legacy port {} for {} is taken; dropping it", port, anchor);
    return false;
  }
  http::ServerOptions opts;
  opts.handler = ParkedHandler(a, port, page, kind == RecoveryKind::kRevoked ? TargetFunc() : std::move(target));
  opts.read_header_timeout = 10s;
  opts.read_timeout = 30s;
  opts.write_timeout = 30s;
  opts.idle_timeout = 60s;
  opts.log = [&a](std::string_view line) { a.Log(line); };
  opts.serve_error = [&a](std::string_view addr, const base::Error& err) {
    a.Logf("Recovery listener error on {}: {}", addr, err.message());
  };
  auto p = std::make_shared<Parked>();
  p->anchor = anchor;
  p->port = port;
  p->kind = kind;
  p->srv = std::make_shared<http::Server>(std::move(opts));
  {
    std::lock_guard lk(a.mu);
    if (a.stopping) {
      (*l)->Close();
      return false;
    }
    a.parked.push_back(p);
  }
  p->srv->Serve(WrapPeerListener(a, *l));
  a.Logf("Holding legacy port {} for {} ({}); eligible navigations redirect to its current address", port, anchor,
         KindText(kind));
  return true;
}

int Unpark(App& a, const std::string& anchor) {
  std::shared_ptr<Parked> found;
  {
    std::lock_guard lk(a.mu);
    for (auto it = a.parked.begin(); it != a.parked.end(); ++it) {
      if ((*it)->anchor == anchor && (*it)->kind != RecoveryKind::kRevoked) {
        found = *it;
        a.parked.erase(it);
        break;
      }
    }
  }
  if (!found) return 0;
  found->Close();
  a.Logf("Released remembered port {} for {}", found->port, anchor);
  return found->port;
}

void HoldRevokedPort(App& a, const std::string& anchor) {
  if (int held = Unpark(a, anchor)) ParkPortTo(a, anchor, held, kNothingOpenPage, RecoveryKind::kRevoked, nullptr);
}

void CloseParked(App& a) {
  std::vector<std::shared_ptr<Parked>> parked;
  {
    std::lock_guard lk(a.mu);
    parked = a.parked;
  }
  for (const auto& p : parked) p->Close();
}

void StartLegacyRedirects(App& a) {
  Runtime& rt = *a.rt;
  bool changed = false;
  const int current = rt.port.load();
  for (const auto& [key, port] : rt.cfg->SitePortList()) {
    if (port == current || port <= 0 || port > 65535) {
      rt.cfg->ForgetSitePort(key);
      changed = true;
      continue;
    }
    bool dead = RetiredIsDead(a, key);
    TargetFunc target = [&a, key, dead](const http::Request& r) { return RecoveryTargetFor(a, key, r, dead); };
    if (!ParkPortTo(a, key, static_cast<int>(port), dead ? kApproveAgainPage : kNothingOpenPage,
                    dead ? RecoveryKind::kDead : RecoveryKind::kOrdinary, std::move(target))) {
      rt.cfg->ForgetSitePort(key);
      changed = true;
    }
  }
  if (changed) {
    std::lock_guard lk(a.mu);
    SaveConfig(a, "dropping taken legacy ports");
  }
}

}  // namespace fernwick::host
