// For tests: an https server whose answers a test sets (testdata/
// script_host.js under node), with a certificate authority of its own made
// for it. Start puts it on an address of this computer (the caller lets
// the fetch check admit it); StartPublic moves the calling thread into a
// network namespace of its own and puts the server at the public address
// 5.6.7.8 in a second one, joined to the first by a veth pair, so that
// nothing needs to be admitted by hand. Processes started afterwards from
// the calling thread (a core) share its namespace.
#pragma once

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/base/error.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/client.h"

namespace fernwick::scriptfix::testing {

class ScriptHost {
 public:
  static constexpr std::string_view kPublicIP = "5.6.7.8";

  // The reason a public host cannot be made here, or "".
  static std::string PublicUnavailable() {
    if (::geteuid() != 0) return "making network namespaces needs root";
    auto probe = base::Run({"unshare", "-n", "ip", "link", "add", "va", "type", "veth", "peer", "name", "vb"}, "",
                           std::chrono::seconds(30));
    if (!probe || !probe->status.ok()) return "no veth pair in a new network namespace here";
    return "";
  }

  static base::Result<std::unique_ptr<ScriptHost>> Start(const std::string& dir, const std::string& ip) {
    auto h = std::unique_ptr<ScriptHost>(new ScriptHost(dir, ip));
    TRY(h->MakeCertificates());
    base::ProcessOptions o;
    o.argv = {"node", Script(), dir + "/host.pem", dir + "/host.key", ip};
    o.err = base::Stdio::kInherit;
    h->proc_ = TRY(base::Process::Start(o));
    TRY(h->WaitListening());
    return h;
  }

  static base::Result<std::unique_ptr<ScriptHost>> StartPublic(const std::string& dir) {
    auto h = std::unique_ptr<ScriptHost>(new ScriptHost(dir, std::string(kPublicIP)));
    TRY(h->MakeCertificates());
    if (::unshare(CLONE_NEWNET) != 0) return base::FailErrno("unshare", errno);
    TRY(Sh("ip link set lo up"));
    base::ProcessOptions o;
    o.argv = {"unshare", "-n", "sh", "-c",
              fmt::format("read go && ip link set lo up && ip addr add {0}/24 dev vb && ip link set vb up && "
                          "exec node '{1}' '{2}/host.pem' '{2}/host.key' {0}",
                          kPublicIP, Script(), dir)};
    o.in = base::Stdio::kPipe;
    o.err = base::Stdio::kInherit;
    h->proc_ = TRY(base::Process::Start(o));
    // unshare runs sh in place: its process id names the far namespace,
    // once unshare has made it (until then a veth end sent there would
    // land in ours).
    TRY(WaitOwnNamespace(h->proc_.pid()));
    TRY(Sh(fmt::format("ip link add va type veth peer name vb netns {} && ip addr add 5.6.7.1/24 dev va && "
                       "ip link set va up",
                       h->proc_.pid())));
    TRY(h->proc_.WriteStdin("go\n"));
    TRY(h->WaitListening());
    return h;
  }

  static base::Status WaitOwnNamespace(pid_t pid) {
    auto ns = [](const std::string& link) {
      char buf[128];
      const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };
    const std::string ours = ns("/proc/thread-self/ns/net");
    for (int i = 0; i < 3000; i++) {
      const std::string theirs = ns(fmt::format("/proc/{}/ns/net", pid));
      if (!theirs.empty() && theirs != ours) return base::Ok();
      ::usleep(10'000);
    }
    return base::Fail("script host: the far network namespace was never made");
  }

  ~ScriptHost() {
    if (proc_.pid() > 0 && !proc_.Exited()) {
      (void)proc_.KillGroup(9);
      (void)proc_.Wait();
    }
  }

  std::string ca_file() const { return dir_ + "/ca.pem"; }
  std::string Origin() const { return fmt::format("https://{}:{}", ip_, port_); }
  std::string URL(std::string_view path) const { return Origin() + std::string(path); }

  // Sets the answer of path (the JSON of script_host.js's routes).
  base::Status Route(std::string_view path, std::string_view answer) const {
    http::ClientRequest req;
    req.method = "PUT";
    req.url = Origin() + "/_route?path=" + std::string(path);
    req.body = std::string(answer);
    req.timeout = std::chrono::seconds(10);
    auto resp = TRY(Client().Do(req));
    if (resp->status != 204) return base::Failf("script host: route answered {}", resp->status);
    return base::Ok();
  }
  // The requests seen: {"path":...,"origin":...} lines.
  std::string Log() const {
    auto got = Client().Get(Origin() + "/_log");
    return got ? got->second : "log failed: " + got.error().message();
  }
  size_t Requests(std::string_view path) const {
    const std::string log = Log();
    const std::string needle = fmt::format("\"path\":\"{}\"", path);
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) n++;
    return n;
  }

 private:
  ScriptHost(std::string dir, std::string ip) : dir_(std::move(dir)), ip_(std::move(ip)) {}

  static std::string Script() {
    const char* src = std::getenv("FW_SOURCE_DIR");
#ifdef FW_SOURCE_DIR
    if (src == nullptr) src = FW_SOURCE_DIR;
#endif
    return std::string(src ? src : ".") + "/core/program/script_fixes/testdata/script_host.js";
  }

  static base::Status Sh(const std::string& command) {
    auto r = base::Run({"sh", "-c", command}, "", std::chrono::seconds(60));
    if (!r) return base::Fail(r.error());
    if (!r->status.ok()) return base::Failf("{}: {}{}", command, r->out, r->err);
    return base::Ok();
  }

  const http::Client& Client() const {
    if (!client_) {
      http::ClientOptions o;
      o.ca_file = ca_file();
      client_ = std::make_unique<http::Client>(o);
    }
    return *client_;
  }

  base::Status MakeCertificates() const {
    return Sh(fmt::format(
        "cd '{0}' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj /CN=script-host-ca -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout host.key -out host.csr "
        "-subj /CN=script-host 2>/dev/null && "
        "printf 'subjectAltName=IP:{1},DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > host.ext && "
        "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out host.pem -days 2 "
        "-extfile host.ext 2>/dev/null",
        dir_, ip_));
  }

  base::Status WaitListening() {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{proc_.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(proc_.stdout_fd(), buf, sizeof buf);
      if (n <= 0) return base::Fail("script host: ended before listening");
      out.append(buf, static_cast<size_t>(n));
      if (size_t at = out.find("listening "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = std::atoi(out.c_str() + at + 10);
        return base::Ok();
      }
    }
    return base::Fail("script host: not listening after 30 s");
  }

  std::string dir_, ip_;
  int port_ = 0;
  base::Process proc_;
  mutable std::unique_ptr<http::Client> client_;
};

}  // namespace fernwick::scriptfix::testing
