// A worker child of the built program, driven line by line: operations are
// written to its input while it runs, and its result lines are read as
// they come.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/process.h"

namespace fernwick::testing {

class WorkerChild {
 public:
  // Starts fernwick with role ("--app-worker", "--page-worker"); env adds to
  // (or replaces in) the test's own environment.
  // With marker, the child gets a pipe's write end as descriptor 3, as the
  // core gives a page worker its marker pipe.
  explicit WorkerChild(const std::string& role, const std::map<std::string, std::string>& env = {},
                       bool marker = false);
  ~WorkerChild();

  // Writes text as it is (a line end is not added).
  void Write(const std::string& text);
  // Writes one operation line.
  void Send(const std::string& line) { Write(line + "\n"); }
  // The next result line, or nullopt when none came within d or output ended.
  std::optional<std::string> Line(std::chrono::milliseconds d = std::chrono::milliseconds(20000));
  // Every line up to and including the one of id with "done":true.
  std::vector<std::string> Until(const std::string& id);
  // Sends line and gives its one answer line.
  std::string Ask(const std::string& line);
  // Closes the input; gives the exit status once the child ended, with the
  // lines it wrote meanwhile in *rest.
  int Finish(std::vector<std::string>* rest = nullptr);
  // What the child wrote on standard error so far (read at Finish).
  const std::string& err() const { return err_; }
  pid_t pid() const { return proc_.pid(); }

 private:
  base::Process proc_;
  std::string buf_;
  std::string err_;
  bool out_ended_ = false;
  int marker_read_ = -1;
};

// The JSON text of s.
std::string Quote(const std::string& s);
// An "fs" operation line.
std::string FSLine(const std::string& id, const std::string& call, const std::string& root, const std::string& path,
                   const std::string& deny, bool full = false, const std::string& data_b64 = "");
// An "exec" operation line running script under sh in /tmp with PATH
// /usr/bin:/bin; extra is added inside the exec record.
std::string ExecLine(const std::string& id, const std::string& script, const std::string& extra = "");
// A folder of its own under the temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
// The process ids whose command line holds text.
std::vector<pid_t> ProcessesWith(const std::string& text);
// A text no other test run uses.
std::string Nonce();

}  // namespace fernwick::testing
