// TerminationCoordinator: decides whether the desktop app may end now and
// ends the core in order. It asks the core to quit through the host client,
// gives it replyBound seconds to answer, asks the person when the core
// refuses (unsaved live edits), cannot be reached or stays silent, and once
// the core accepted waits exitBound seconds for its process to end before
// stopping it.
//
// Everything runs on the app's run loop; the bounds are timers on the
// loop's clock. One quit runs at a time: a second quit while one is under
// way answers false at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/hostclient/host_process.h"
#include "app/loop/loop.h"

namespace fernwick::app::update {

enum class QuitChoice { retry, quitAnyway, cancel };

// Asks the person the unsaved-work question: "Check and quit" (retry),
// "Discard and quit" (quitAnyway) or "Keep open" (cancel).
class QuitPresenter {
 public:
  virtual ~QuitPresenter() = default;
  virtual void askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(QuitChoice)> done) = 0;
};

// The lines of the question for a refusal of the quit.
std::vector<std::string> QuestionLines(const hostwire::HostRefusal& refusal);

class TerminationCoordinator {
 public:
  TerminationCoordinator(loop::Loop& loop, hostclient::HostClient& host, hostclient::QuitHostProcess& process,
                         QuitPresenter& presenter, double replyBound = 15, double exitBound = 10);
  ~TerminationCoordinator();
  TerminationCoordinator(const TerminationCoordinator&) = delete;
  TerminationCoordinator& operator=(const TerminationCoordinator&) = delete;

  // Runs the quit sequence; done(true) ends the app, done(false) keeps it
  // open. force applies to the first quit request only.
  void quit(bool force, std::function<void(bool)> done);

  bool inFlight() const { return inFlight_; }

 private:
  struct Reply;
  using Done = std::function<void(bool)>;

  void pass(bool force, Done done);
  void askHost(bool force, std::function<void(Reply)> then);
  void askPerson(const std::vector<std::string>& lines, Done done);
  void awaitExit(Done done);
  void end(const Done& done, bool result);

  loop::Loop& loop_;
  hostclient::HostClient& host_;
  hostclient::QuitHostProcess& process_;
  QuitPresenter& presenter_;
  double replyBound_;
  double exitBound_;
  bool inFlight_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fernwick::app::update
