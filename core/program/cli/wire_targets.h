// Where `fernwick wire` looks for the site serving a file: the origins the
// settings record and the older local app's served-roots.json name, an
// origin given on the command line, the order they are tried in, and the
// file argument made absolute.
//
// Every origin is reached on 127.0.0.1 at its port; its Host header picks
// the site (a site with a port of its own has none: "127.0.0.1:<port>").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::client {

// Who serves a candidate.
inline constexpr std::string_view kWireSourceCore = "fernwick";
inline constexpr std::string_view kWireSourceLocal = "corvanta-local";
inline constexpr std::string_view kWireSourceOrigin = "origin";

// One origin that might serve the file.
struct WireCandidate {
  std::string anchor;  // folder or document path; "--origin" or "--port" when given
  int port = 0;
  std::string host;    // Host header ("label.localhost:port"); empty: none
  bool ancestor = false;  // the file lies at or under anchor
  std::string source;  // kWireSource*, empty for a bare --port

  // host, or "127.0.0.1:<port>" when there is none.
  std::string HostHeader() const;
  // "http://" + HostHeader().
  std::string Origin() const;
  bool operator==(const WireCandidate&) const = default;
};

// What the command reads of config.json.
struct WireServedFolder {
  std::string name, path;
  bool serving = false;
};
struct WireConfig {
  int64_t port = 0;
  std::vector<std::pair<std::string, std::string>> site_slugs;  // anchor, label
  std::vector<std::pair<std::string, int64_t>> site_ports;      // anchor, port
  std::vector<WireServedFolder> served_folders;
};

// One folder the older local app serves.
struct WireLocalRoot {
  std::string path;
  int64_t port = 0;
};

// The settings record at path; a missing, unreadable or invalid file (and
// each member of the wrong kind) counts as empty.
WireConfig WireReadConfig(const std::string& path);

// "served-roots.json" in the older local app's user-data folder
// ($FERNWICK_LOCAL_USERDATA, else "Corvanta Local" in the user's
// configuration folder); empty when that folder is unknown.
std::string WireLocalRootsPath();
// The roots listed at path, only when its "v" is 1 and its "pid" is a
// running older local app; none otherwise.
std::vector<WireLocalRoot> WireLocalRoots(const std::string& path);
// True when pid runs and its command name names the older local app.
bool IsCorvantaLocal(pid_t pid);

// The core's candidates for file: ancestors first (with a host first, then
// the shorter anchor, then the anchor's bytes), then the others (with a
// host first, then the anchor's bytes).
std::vector<WireCandidate> WireCandidates(const WireConfig& c, const std::string& file);
// The core's candidates and the local app's roots: ancestors by anchor
// length then bytes, then the others by bytes; the core's first for equal
// anchors.
std::vector<WireCandidate> WireAllCandidates(const WireConfig& c, const std::string& file,
                                             const std::vector<WireLocalRoot>& roots);
// The candidate of an --origin text ("a.localhost:1212" gets "http://").
base::Result<WireCandidate> WireOriginCandidate(std::string_view text);

// Where a command looks: the --origin's candidate, the --port's (the
// core's sites on it when it is the core's port), or every candidate.
struct WireLookup {
  std::string config_path;
  std::string local_roots_path;
  std::string file;
  std::optional<int> port;  // --port as given (0 included); none: look one up
  std::string origin;
};
base::Result<std::vector<WireCandidate>> WireResolveCandidates(const WireLookup& l);

// The file argument made absolute with its links resolved; a file that
// does not exist is resolved through its folder, else only cleaned.
base::Result<std::string> WireTargetPath(std::string_view arg);

}  // namespace fernwick::client
