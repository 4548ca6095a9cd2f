#include "app/delegate/candidate_home.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "app/coding/raw_enum.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::app::delegate::CandidateHome {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::string realHome() {
  const char* h = std::getenv("HOME");
  return h != nullptr ? h : "";
}

std::unexpected<CandidateHomeFailure> fail(std::string text) { return std::unexpected(CandidateHomeFailure{std::move(text)}); }

CandidateResult<std::string> real(const std::string& folder) {
  char buffer[PATH_MAX];
  if (::realpath(folder.c_str(), buffer) == nullptr) return fail(fmt::format("realpath {}: {}", folder, errno));
  return std::string(buffer);
}

CandidateResult<std::string> makeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot make {}: {}", folder, ec.message()));
  return real(folder);
}

// count random bytes of the kernel's source, two lower-case digits each.
CandidateResult<std::string> hexadecimal(size_t count) {
  std::string raw(count, '\0');
  std::ifstream in("/dev/urandom", std::ios::binary);
  if (!in.read(raw.data(), static_cast<std::streamsize>(count))) return fail("cannot read /dev/urandom");
  std::string out;
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool isolatesUserHome() {
  const char* real = std::getenv("FERNWICK_CANDIDATE_REAL_HOME");
  return absoluteEnv("FERNWICK_CANDIDATE_HOME").has_value() && !(real != nullptr && std::string_view(real) == "1");
}

CandidateResult<std::string> resolve() {
  if (auto given = absoluteEnv("FERNWICK_CANDIDATE_HOME")) return makeFolder(*given);
  const std::string cache = absoluteEnv("XDG_CACHE_HOME").value_or(realHome() + "/.cache");
  auto name = hexadecimal(4);
  if (!name) return std::unexpected(name.error());
  return makeFolder(cache + "/com.fernwick.FernwickCandidate/fw-" + *name);
}

CandidateResult<std::optional<model::Persona>> profile(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--profile");
  if (at == arguments.end()) return std::optional<model::Persona>();
  if (at + 1 == arguments.end()) return fail("--profile needs a persona name");
  const std::string& name = *(at + 1);
  auto persona = coding::FromRaw<model::Persona>(name);
  if (!persona) return fail(fmt::format("--profile {} is not a persona", name));
  if (auto m = model::milestone(*persona)) return fail(fmt::format("--profile {} is sample only until milestone {}", name, *m));
  return persona;
}

std::string configBase(const std::string& home) { return absoluteEnv("FERNWICK_CONFIG_BASE").value_or(home + "/c"); }

namespace {

std::string settingsFolder(const std::string& home) { return configBase(home) + "/fernwick"; }

}  // namespace

std::optional<std::string> namedConfigBase() {
  auto home = absoluteEnv("FERNWICK_CANDIDATE_HOME");
  if (!home) return std::nullopt;
  return configBase(*home);
}

std::string settingsRecord(bool startOnLogin, int port) {
  return fmt::format("{{\"startOnLogin\": {}, \"port\": {}, \"updates\": \"off\"}}\n", startOnLogin, port);
}

CandidateResult<int> freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(fmt::format("socket: {}", errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  CandidateResult<int> port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    port = fail(fmt::format("bind: {}", errno));
  } else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    port = fail(fmt::format("getsockname: {}", errno));
  } else {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

CandidateResult<bool> prepare(const std::string& home, bool hasProfile) {
  const std::string folder = settingsFolder(home);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot make {}: {}", folder, ec.message()));
  const std::string record = folder + "/config.json";
  if (fs::exists(record, ec)) return false;
  auto port = freeLoopbackPort();
  if (!port) return std::unexpected(port.error());
  // Whole for any reader at once (a rename); flushSettings puts it on the disk.
  base::WriteOptions opts;
  opts.sync = false;
  if (auto st = base::WriteFileAtomic(record, settingsRecord(!hasProfile, *port), opts); !st)
    return fail(st.error().message());
  return !hasProfile;
}

CandidateResult<std::monostate> flushSettings(const std::string& home) {
  const std::string folder = settingsFolder(home);
  for (const std::string& path : {folder + "/config.json", folder}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) return fail(fmt::format("cannot flush {}: {}", path, std::strerror(error)));
  }
  return std::monostate{};
}

CandidateResult<std::vector<std::string>> relativePaths(const std::string& folder) {
  std::vector<std::string> out;
  // Depth first: each folder's sorted entries, a sub-folder's below it
  // before the next entry.
  std::function<CandidateResult<std::monostate>(const std::string&)> walk =
      [&](const std::string& rel) -> CandidateResult<std::monostate> {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(rel.empty() ? folder : folder + "/" + rel, ec), end; !ec && it != end;
         it.increment(ec))
      entries.push_back(*it);
    if (ec) return fail(fmt::format("cannot list {}/{}: {}", folder, rel, ec.message()));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      const std::string path = rel.empty() ? e.path().filename().string() : rel + "/" + e.path().filename().string();
      out.push_back(path);
      if (e.is_directory(ec) && !e.is_symlink(ec)) {
        auto r = walk(path);
        if (!r) return r;
      }
    }
    return std::monostate{};
  };
  auto r = walk("");
  if (!r) return std::unexpected(r.error());
  return out;
}

CandidateResult<std::monostate> requireFresh(const std::string& home) {
  bool ok = false;
  const std::string text = readFile(home + "/c/fernwick/config.json", ok);
  if (ok) {
    if (auto v = json::Read(text); v && v->IsObject()) {
      for (const char* key : {"workspaceFolders", "trustedFolders"}) {
        const json::Value& list = (*v)[key];
        if (list.IsArray() && !list.array().empty())
          return fail(fmt::format("{} already trusts {} folder(s)", home, list.array().size()));
      }
    }
  }
  if (!absoluteEnv("FERNWICK_CANDIDATE_HOME")) return std::monostate{};
  auto paths = relativePaths(home);
  if (!paths) return std::unexpected(paths.error());
  for (const auto& p : *paths)
    if (p != "c" && p != "c/fernwick" && p != "c/fernwick/config.json")
      return fail(fmt::format("{} already holds {}, so a profile has nothing fresh to seed", home, p));
  return std::monostate{};
}

std::map<std::string, std::string> environment(const std::string& home, bool fresh) {
  std::map<std::string, std::string> env{{"FERNWICK_CONFIG_BASE", configBase(home)}};
  if (isolatesUserHome()) {
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    env["XDG_DATA_HOME"] = home + "/.local/share";
    env["XDG_CACHE_HOME"] = home + "/.cache";
    env["XDG_STATE_HOME"] = home + "/.local/state";
  } else {
    env["HOME"] = realHome();
    env["FERNWICK_APP_DATA_DIR"] = home + "/fernwick";
  }
  if (fresh) env["FERNWICK_CANDIDATE_FRESH"] = "1";
  return env;
}

}  // namespace fernwick::app::delegate::CandidateHome
