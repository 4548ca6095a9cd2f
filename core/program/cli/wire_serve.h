// fernwick wire serve <file> [--protocol=jsonl] -- <cmd> [args...]: holds
// the file's handler slot and runs <cmd> once per request frame (at most 8
// at once), sending its progress and outcome back as frames. Raw: each
// output line is a status, the exit status decides done or error.
// JSON lines: the helper record protocol, from the file's folder, within a
// time budget (5 minutes; 5 s for a "wire/describe").
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/cli/wire_env.h"
#include "core/program/cli/wire_refusals.h"
#include "core/program/cli/wire_sender.h"
#include "core/program/cli/wire_stream.h"
#include "core/program/cli/terminal_text.h"
#include "core/agents/helpers/run.h"
#include "core/agents/bus/envelope.h"
#include "lib/base/thread_set.h"
#include "lib/base/wait_group.h"

namespace fernwick::client {

// The command's standard error, each line led by "[<first 8 of id>] ".
// A rest over 64 KiB without a line break is written as a line of its own.
class WirePrefixWriter : public helper::ErrorWriter {
 public:
  WirePrefixWriter(std::FILE* w, const std::string& id)
      : w_(w), prefix_("[" + ForTerminal(WireShortID(id)) + "] ") {}
  void Write(std::string_view bytes) override;
  void Flush() override;

 private:
  // REQUIRES: mu_ held.
  void LineLocked(std::string_view line);
  std::FILE* w_;
  std::string prefix_;
  std::mutex mu_;
  std::string buf_;
};

inline constexpr int kWireMaxRuns = 8;

class WireServer {
 public:
  struct Options {
    WireLookup lookup;       // the resolved file, --port, --origin
    std::vector<std::string> cmd;
    std::string protocol;    // "raw" or "jsonl"
  };
  WireServer(const WireEnv& env, Options o);
  ~WireServer();

  // Acts on one frame of the stream: starts a run for a request (and a
  // describe in JSON lines), cancels one for a cancel.
  void OnFrame(const WireFrame& frame, const std::string& raw);
  // Cancels every run and waits for them at most 8 s; false when one was
  // still running then.
  bool StopAll();

 private:
  void Start(const WireFrame& frame, const std::string& raw);
  void Cancel(const std::string& id);
  void Say(const std::string& id, std::string_view text);
  void RunRaw(const base::Context& ctx, const std::string& raw, const std::string& id);
  void RunStructured(const base::Context& ctx, const std::string& raw, const std::string& id,
                     const std::string& type);
  std::vector<std::string> RunEnv(const std::string& id) const;
  void Finish(const std::string& id);

  const WireEnv& env_;
  Options o_;
  WireSender sender_;
  std::mutex mu_;
  std::map<std::string, base::Context> live_;  // id -> the run's context
  base::WaitGroup wg_;
  base::ThreadSet runs_{2 * kWireMaxRuns};
  WireRefusals refusals_;
};

// Runs the serve command on the arguments after "serve"; the exit code.
int WireServeCmd(const WireEnv& env, const std::vector<std::string>& args);

}  // namespace fernwick::client
