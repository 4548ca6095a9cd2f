// A stand-in for the services' script runtime, run by the manager inside
// the sandbox. Its file name ends in the version it claims ("node-v20.20.2"
// answers --version with v20.20.2). It speaks the line protocol: "ready"
// after the boot line, then for each invoke one result:
//   op "record": {"argv": [...], "env": [...], "boot": "<the boot line>"}
//   op "probe":  what the sandbox let it do with the system's own calls
//                (args: "home_file", "outside_dir", "port")
//   op "terminal": what it could do with the terminal of its standard
//                error and /dev/tty
//   op "hold":   no answer, only "holding" on standard error; the runtime
//                waits for its input to end
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

extern char** environ;

namespace {

// "ok" or the errno's symbolic name of a failed call.
std::string Outcome(int rc) {
  if (rc >= 0) return "ok";
  const char* name = strerrorname_np(errno);
  return name ? name : std::to_string(errno);
}

std::string ReadAll(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open: " + Outcome(-1);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

json::Value Probe(const json::Value& args) {
  json::Value out = json::Value::MakeObject();
  const std::string home_file(args["home_file"].StringOr(""));
  int fd = open(home_file.c_str(), O_RDONLY | O_CLOEXEC);
  out.Set("read_home", Outcome(fd));
  if (fd >= 0) close(fd);
  const std::string outside = std::string(args["outside_dir"].StringOr("")) + "/written";
  fd = open(outside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  out.Set("write_outside", Outcome(fd));
  if (fd >= 0) close(fd);
  fd = open("/written", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  out.Set("write_root", Outcome(fd));
  if (fd >= 0) close(fd);
  fd = open("/tmp/scratch", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  out.Set("write_tmp", Outcome(fd));
  if (fd >= 0) close(fd);
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", "exit 0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // No process at all (the sandbox's filter) is a refusal too.
  const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.Set("sh", ran ? "ran" : "refused");
  int s4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  out.Set("inet", Outcome(s4));
  int s6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  out.Set("inet6", Outcome(s6));
  int unix_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  out.Set("unix", Outcome(unix_socket));
  if (s4 >= 0) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(args["port"].IntOr(0)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    out.Set("connect_core", Outcome(connect(s4, reinterpret_cast<sockaddr*>(&addr), sizeof addr)));
  } else {
    out.Set("connect_core", "no socket");
  }
  for (int s : {s4, s6, unix_socket}) {
    if (s >= 0) close(s);
  }
  out.Set("ptrace", Outcome(static_cast<int>(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr))));
  // The terminal requests, on standard input (no terminal: the kernel
  // would say ENOTTY, the filter says EPERM first), once more with bits
  // above the 32 the kernel reads.
  char c = 'x';
  out.Set("tiocsti", Outcome(ioctl(0, TIOCSTI, &c)));
  out.Set("tiocsti_high", Outcome(static_cast<int>(syscall(SYS_ioctl, 0, TIOCSTI | (1UL << 32), &c))));
  pid_t group = getpgrp();
  out.Set("tiocspgrp", Outcome(ioctl(0, TIOCSPGRP, &group)));
  out.Set("tioclinux", Outcome(ioctl(0, TIOCLINUX, &c)));
  out.Set("tcgets", Outcome(ioctl(0, TCGETS, &c)));
  out.Set("net_dev", ReadAll("/proc/net/dev"));
  return out;
}

// The terminal requests a runtime of Fernwick's session might try on the
// terminal its standard error shares with the core.
json::Value Terminal() {
  json::Value out = json::Value::MakeObject();
  // A stopped runtime would tell nothing: let the requests that job control
  // holds back from a background group through to the terminal's own checks.
  std::signal(SIGTTOU, SIG_IGN);
  out.Set("stderr", isatty(2) ? "terminal" : "not a terminal");
  char c = 'x';
  out.Set("tiocsti", Outcome(ioctl(2, TIOCSTI, &c)));
  out.Set("tiocsti_high", Outcome(static_cast<int>(syscall(SYS_ioctl, 2, TIOCSTI | (1UL << 32), &c))));
  // Its own group, which it leads (visible in its PID namespace), made the
  // foreground one.
  setpgid(0, 0);
  pid_t group = getpgrp();
  out.Set("tiocspgrp", Outcome(ioctl(2, TIOCSPGRP, &group)));
  out.Set("tioclinux", Outcome(ioctl(2, TIOCLINUX, &c)));
  // Reading what is typed: job control refuses a background group (EIO
  // with SIGTTIN ignored); a read that is let through finds nothing typed
  // and does not wait.
  std::signal(SIGTTIN, SIG_IGN);
  const int flags = fcntl(2, F_GETFL);
  fcntl(2, F_SETFL, flags | O_NONBLOCK);
  out.Set("read", Outcome(static_cast<int>(read(2, &c, 1))));
  fcntl(2, F_SETFL, flags);
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  out.Set("dev_tty", tty < 0 ? Outcome(tty) : isatty(tty) ? "terminal" : "not a terminal");
  if (tty >= 0) close(tty);
  return out;
}

std::string Field(const std::string& line, const char* key) {
  auto v = json::Read(line);
  if (!v) return "";
  return std::string((*v)[key].StringOr(""));
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  const std::string version = self.substr(self.rfind("-v") == std::string::npos ? self.size() : self.rfind("-v") + 1);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", version.c_str());
    return 0;
  }
  json::Value argv_list = json::Value::MakeArray();
  for (int i = 0; i < argc; ++i) argv_list.Append(argv[i]);
  json::Value env = json::Value::MakeArray();
  for (char** e = environ; *e; ++e) env.Append(*e);
  std::string boot;
  if (!std::getline(std::cin, boot)) return 1;
  std::cout << "{\"type\":\"ready\"}" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (Field(line, "type") != "invoke") continue;
    auto msg = json::Read(line);
    json::Value value;
    const std::string op = Field(line, "op");
    if (op == "record") {
      value = json::Value::MakeObject();
      value.Set("argv", argv_list);
      value.Set("env", env);
      value.Set("boot", boot);
    } else if (op == "probe") {
      value = Probe((*msg)["args"]);
    } else if (op == "terminal") {
      value = Terminal();
    } else if (op == "hold") {
      std::cerr << "holding" << std::endl;
      continue;
    } else if (op == "exit") {
      return 3;
    }
    json::Value result = json::Value::MakeObject();
    result.Set("type", "result");
    result.Set("id", Field(line, "id"));
    result.Set("ok", true);
    result.Set("value", value);
    std::cout << json::Write(result).value_or("{}") << std::endl;
  }
  return 0;
}
