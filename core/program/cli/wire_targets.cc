#include "core/program/cli/wire_targets.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/sync/localimport/running.h"
#include "core/sync/localimport/user_data.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/port_owner.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::client {

namespace fp = base::filepath;

namespace {

constexpr size_t kMaxRecord = 16 << 20;
constexpr std::string_view kExampleOrigin = "http://notes.localhost:1212";

bool ValidPort(int64_t p) { return p >= 1 && p <= 65535; }

json::Value ReadRecord(const std::string& path) {
  auto bytes = base::ReadFileLimited(path, kMaxRecord);
  if (!bytes) return {};
  auto v = json::Read(*bytes);
  if (!v || !v->IsObject()) return {};
  return std::move(*v);
}

// Ancestors before the others, each group in the order less gives.
template <typename Less>
void OrderGroups(std::vector<WireCandidate>& c, Less less) {
  std::stable_sort(c.begin(), c.end(), [&](const WireCandidate& a, const WireCandidate& b) {
    if (a.ancestor != b.ancestor) return a.ancestor;
    return less(a, b);
  });
}

}  // namespace

std::string WireCandidate::HostHeader() const { return host.empty() ? fmt::format("127.0.0.1:{}", port) : host; }

std::string WireCandidate::Origin() const { return "http://" + HostHeader(); }

WireConfig WireReadConfig(const std::string& path) {
  WireConfig c;
  json::Value v = ReadRecord(path);
  c.port = v["port"].IntOr(0);
  if (const json::Value* slugs = v.Find("siteSlugs"); slugs && slugs->IsObject()) {
    for (const auto& m : slugs->object()) {
      if (m.value.IsString()) c.site_slugs.emplace_back(m.key, m.value.string());
    }
  }
  if (const json::Value* ports = v.Find("sitePorts"); ports && ports->IsObject()) {
    for (const auto& m : ports->object()) {
      if (m.value.IsNumber()) c.site_ports.emplace_back(m.key, m.value.IntOr(0));
    }
  }
  if (const json::Value* served = v.Find("servedFolders"); served && served->IsArray()) {
    for (const auto& e : served->array()) {
      c.served_folders.push_back(WireServedFolder{.name = std::string(e["name"].StringOr("")),
                                                  .path = std::string(e["path"].StringOr("")),
                                                  .serving = e["serving"].BoolOr(false)});
    }
  }
  return c;
}

std::string WireLocalRootsPath() {
  std::string dir = localimport::UserDataDir();
  return dir.empty() ? "" : fp::Join(dir, "served-roots.json");
}

bool IsCorvantaLocal(pid_t pid) {
  if (pid <= 0) return false;
  return localimport::IsLocalCommand(platform::CommandName(pid));
}

std::vector<WireLocalRoot> WireLocalRoots(const std::string& path) {
  if (path.empty()) return {};
  json::Value v = ReadRecord(path);
  if (v["v"].IntOr(0) != 1) return {};
  int64_t pid = v["pid"].IntOr(0);
  if (pid <= 0 || pid > INT32_MAX || !IsCorvantaLocal(static_cast<pid_t>(pid))) return {};
  std::vector<WireLocalRoot> roots;
  const json::Value* list = v.Find("roots");
  if (!list || !list->IsArray()) return {};
  for (const auto& r : list->array()) {
    roots.push_back(WireLocalRoot{.path = std::string(r["path"].StringOr("")), .port = r["port"].IntOr(0)});
  }
  return roots;
}

std::vector<WireCandidate> WireCandidates(const WireConfig& c, const std::string& file) {
  std::vector<WireCandidate> out;
  auto add = [&](const std::string& anchor, int64_t port, std::string host) {
    out.push_back(WireCandidate{.anchor = anchor,
                                .port = static_cast<int>(port),
                                .host = std::move(host),
                                .ancestor = pathrel::EqualOrUnder(file, anchor),
                                .source = std::string(kWireSourceCore)});
  };
  if (ValidPort(c.port)) {
    for (const auto& [anchor, label] : c.site_slugs) {
      if (!label.empty()) add(anchor, c.port, fmt::format("{}.localhost:{}", label, c.port));
    }
    for (const auto& s : c.served_folders) {
      if (s.serving && !s.name.empty() && !s.path.empty())
        add(s.path, c.port, fmt::format("{}.fernwick.localhost:{}", s.name, c.port));
    }
  }
  for (const auto& [anchor, port] : c.site_ports) {
    if (ValidPort(port)) add(anchor, port, "");
  }
  OrderGroups(out, [](const WireCandidate& a, const WireCandidate& b) {
    if (a.host.empty() != b.host.empty()) return !a.host.empty();
    if (a.ancestor && a.anchor.size() != b.anchor.size()) return a.anchor.size() < b.anchor.size();
    return a.anchor < b.anchor;
  });
  return out;
}

std::vector<WireCandidate> WireAllCandidates(const WireConfig& c, const std::string& file,
                                             const std::vector<WireLocalRoot>& roots) {
  std::vector<WireCandidate> out = WireCandidates(c, file);
  std::string folder = fp::Dir(file);
  for (const auto& r : roots) {
    if (!ValidPort(r.port) || r.path.empty()) continue;
    out.push_back(WireCandidate{.anchor = r.path,
                                .port = static_cast<int>(r.port),
                                .ancestor = pathrel::EqualOrUnder(folder, r.path),
                                .source = std::string(kWireSourceLocal)});
  }
  OrderGroups(out, [](const WireCandidate& a, const WireCandidate& b) {
    if (a.ancestor && a.anchor.size() != b.anchor.size()) return a.anchor.size() < b.anchor.size();
    return a.anchor < b.anchor;
  });
  return out;
}

base::Result<WireCandidate> WireOriginCandidate(std::string_view text) {
  std::string q = base::Quote(text);
  std::string raw(text);
  if (!base::Contains(raw, "://")) raw = "http://" + raw;
  auto u = http::Parse(raw);
  if (!u) return base::Failf("--origin {} is not an address: {}", q, u.error().message());
  if (u->scheme != "http") return base::Failf("--origin {}: Fernwick serves plain http, not {}", q, u->scheme);
  if (u->has_user) return base::Failf("--origin {} must not carry credentials", q);
  std::string port_text = u->Port();
  if (port_text.empty()) return base::Failf("--origin {} needs a port, like {}", q, kExampleOrigin);
  std::string hostname = u->Hostname();
  if (hostname.empty()) return base::Failf("--origin {} has no hostname, like {}", q, kExampleOrigin);
  int port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || !ValidPort(port)) {
    return base::Failf("--origin {}: bad port {}", q, base::Quote(port_text));
  }
  hostname = base::ToLower(hostname);
  if (base::Contains(hostname, ":")) hostname = "[" + hostname + "]";
  return WireCandidate{.anchor = "--origin",
                       .port = port,
                       .host = fmt::format("{}:{}", hostname, port),
                       .ancestor = true,
                       .source = std::string(kWireSourceOrigin)};
}

base::Result<std::vector<WireCandidate>> WireResolveCandidates(const WireLookup& l) {
  // Without --port the origin is looked up; a given one must be a port itself
  // (0 too: it does not mean "look one up").
  if (l.port && !ValidPort(*l.port)) return base::Failf("--port {}: a port is 1 to 65535", *l.port);
  if (!l.origin.empty() && l.port) return base::Fail("pass --origin or --port, not both");
  if (!l.origin.empty()) return std::vector<WireCandidate>{TRY(WireOriginCandidate(l.origin))};
  if (l.port) {
    const int port = *l.port;
    WireConfig c = WireReadConfig(l.config_path);
    if (c.port > 0 && c.port == port) {
      std::vector<WireCandidate> own;
      for (auto& cand : WireCandidates(c, l.file)) {
        if (cand.port == port && !cand.host.empty()) own.push_back(std::move(cand));
      }
      if (!own.empty()) return own;
    }
    return std::vector<WireCandidate>{WireCandidate{.anchor = "--port", .port = port, .ancestor = true}};
  }
  return WireAllCandidates(WireReadConfig(l.config_path), l.file, WireLocalRoots(l.local_roots_path));
}

base::Result<std::string> WireTargetPath(std::string_view arg) {
  std::string abs = TRY(fp::Abs(arg));
  if (auto real = fp::EvalSymlinks(abs)) return *real;
  size_t slash = abs.rfind('/');
  if (slash != std::string::npos) {
    std::string dir = slash == 0 ? "/" : abs.substr(0, slash);
    if (auto real_dir = fp::EvalSymlinks(dir)) return fp::Join(*real_dir, abs.substr(slash + 1));
  }
  return fp::Clean(abs);
}

}  // namespace fernwick::client
