// A fernwick process for black-box tests: its own temporary home and
// configuration base, no display, its standard error collected line by line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/process.h"

namespace fernwick::testing {

// A temporary folder holding home/ and cfg/ (the configuration base).
class HostFolders {
 public:
  HostFolders();
  ~HostFolders();
  std::string root, home, base, config_dir;
  // Added to (or replacing in) the environment of hosts started here.
  std::map<std::string, std::string> extra_env;
  // Writes config.json before a start.
  void WriteConfig(const std::string& json) const;
  std::string ReadConfig() const;
  std::string ReadLog() const;
  // The environment of a host started in these folders.
  std::map<std::string, std::string> Env() const;
  // The program hosts started here run: the built one unless set.
  std::string program;
  // Puts the built program where an installed one lives, outside any build
  // folder (root/opt/fernwick/bin, a hard link where it can), and has hosts
  // started here run it; gives its path.
  std::string InstallProgram();
  std::string Program() const;
  // Hosts started here keep trusted folders on their own sites only, as a
  // core that cannot serve them does: they are not served too.
  void KeepTrustedFoldersUnserved() { extra_env["FERNWICK_NO_TRUSTED_SERVING"] = "1"; }
};

class HostProcess {
 public:
  // Starts fernwick with args in folders.
  static std::unique_ptr<HostProcess> Start(const HostFolders& folders, std::vector<std::string> args);
  HostProcess(const HostProcess&) = delete;
  ~HostProcess();

  // Waits until a standard-error line contains text; the line, or nothing.
  std::optional<std::string> WaitForLine(const std::string& text,
                                         std::chrono::seconds limit = std::chrono::seconds(20));
  // Every standard-error line so far.
  std::vector<std::string> Lines();
  // Sends a signal and waits for the end (what it finishes first may take a
  // while on a busy machine; a program still running after minutes is
  // described on standard error: its threads and last lines); the exit code.
  int Stop(int sig);
  // Waits for the end; the exit code (-1 on timeout or signal).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(20));
  // All standard output once ended.
  std::string Stdout();
  pid_t pid() const { return proc_.pid(); }

 private:
  HostProcess() = default;
  base::Process proc_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::string out_;
};

// Runs fernwick to its end; exit code, stdout and stderr.
struct RunOutput {
  int code = -1;
  std::string out, err;
};
RunOutput RunFernwick(const HostFolders& folders, std::vector<std::string> args);

// Waits until the core of folders takes commands. It says it is ready
// before it does, and answers "starting" until then; the desktop app's
// HostCLI asks again after a delay of its loop's clock, which live tests
// do not move, so a command sent too early would never be answered. No
// bound of its own: a core that never takes commands ends the test at
// CTest's timeout.
void UntilTakingCommands(const HostFolders& folders);

// Puts an "xdg-open" first on the PATH of hosts started in folders that
// appends its argument to a file instead of opening anything, and makes a
// test browser that does the same the https default of their home (so the
// app hands core pages to the browser); gives the file.
std::string RecordOpens(HostFolders& folders);
// Puts a "notify-send" first on the PATH of hosts started in folders that
// appends its arguments (one per line) to a file, and gives them a display
// to show it on; gives the file.
std::string RecordNotices(HostFolders& folders);
// The lines of a text file.
std::vector<std::string> FileLines(const std::string& path);

// A TCP port that was free a moment ago.
int FreePort();

}  // namespace fernwick::testing
