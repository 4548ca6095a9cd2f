// The core program's one-shot update commands, each run as a process of its
// own that answers with one line on standard output.
//
//   info     "update-info"                                   commandLimit
//   status   "update-status"                                 commandLimit
//   confirm  "update-confirm"                                commandLimit
//   prepare  "update-prepare" VERSION PID restart|quit [force]   prepareLimit
//   abort    "update-abort" TXID                             commandLimit
//
// The answer is the first non-empty line of standard output, trimmed of
// spaces and tabs, whatever the exit status. A command that has not ended
// at its limit gets SIGTERM, then SIGKILL a second later, and fails
// timedOut; one that ends without a line fails noAnswer with its status; an
// answer "starting" is asked again every retryDelay until startingLimit has
// passed since the first try (then stillStarting).
//
// Each try runs on a thread owned by the HostCLI and posts its result to
// the run loop; limits and retries are timers on the loop's clock. `done`
// runs on the loop thread. Destroying the HostCLI ends every command still
// running and joins its thread; their answers are never given.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/loop/loop.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"

namespace fernwick::app::hostclient {

// Why a command gave no answer line; commandLine is its arguments joined by
// single spaces, without the executable. No text for people: the caller
// words it.
struct HostCommandError {
  enum class Case { timedOut, noAnswer, stillStarting };
  Case kind = Case::timedOut;
  std::string commandLine;
  int status = 0;  // noAnswer: the command's termination status

  static HostCommandError timedOut(std::string line) { return {Case::timedOut, std::move(line), 0}; }
  static HostCommandError noAnswer(std::string line, int status) { return {Case::noAnswer, std::move(line), status}; }
  static HostCommandError stillStarting(std::string line) { return {Case::stillStarting, std::move(line), 0}; }
  bool operator==(const HostCommandError&) const = default;
};

// A command's failure: one of the above, or the error of a process that
// could not be started, unchanged.
using HostCommandFailure = std::variant<HostCommandError, base::Error>;
using HostCommandResult = std::expected<std::string, HostCommandFailure>;
using HostCommandDone = std::function<void(HostCommandResult)>;

// The five update operations the app's update coordinator asks for.
class HostCommands {
 public:
  virtual ~HostCommands() = default;
  virtual void info(HostCommandDone done) = 0;
  virtual void status(HostCommandDone done) = 0;
  virtual void confirm(HostCommandDone done) = 0;
  virtual void prepare(const std::string& version, int32_t appPID, bool quit, bool force, HostCommandDone done) = 0;
  virtual void abort(const std::string& txid, HostCommandDone done) = 0;
};

class HostCLI : public HostCommands {
 public:
  // The answer of a core that is still starting up.
  static constexpr std::string_view starting = "starting";
  // Commands that may run at once; one more fails at once.
  static constexpr size_t kMaxRunning = 16;

  HostCLI(loop::Loop& loop, std::string binary, std::map<std::string, std::string> environment);
  ~HostCLI() override;
  HostCLI(const HostCLI&) = delete;
  HostCLI& operator=(const HostCLI&) = delete;

  void info(HostCommandDone done) override;
  void status(HostCommandDone done) override;
  void confirm(HostCommandDone done) override;
  void prepare(const std::string& version, int32_t appPID, bool quit, bool force, HostCommandDone done) override;
  void abort(const std::string& txid, HostCommandDone done) override;

  // Runs the executable with args, limit seconds per try, asking again
  // while it answers "starting".
  void run(std::vector<std::string> args, double limit, HostCommandDone done);

  // Tries started and not yet answered.
  size_t running() const { return running_; }

  std::string binary;
  std::map<std::string, std::string> environment;
  double commandLimit = 10;
  double prepareLimit = 45;
  double startingLimit = 5;
  double retryDelay = 0.2;

 private:
  struct Try;
  // One try: one process, its limit and its answer.
  void once(const std::vector<std::string>& args, double limit, HostCommandDone done);
  void finish(const std::shared_ptr<Try>& t, HostCommandResult result);

  loop::Loop& loop_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  base::Context root_ = base::WithCancel(base::Background());
  size_t running_ = 0;
  // Last: its threads are joined before anything they use goes away.
  base::ThreadSet threads_{kMaxRunning};
};

}  // namespace fernwick::app::hostclient
