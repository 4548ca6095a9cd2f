#include "app/update/termination_coordinator.h"

#include <optional>
#include <utility>
#include <variant>

#include "app/hostwire/host_action.h"
#include "app/strings/texts.h"

namespace fernwick::app::update {

using hostwire::HostAction;
using hostwire::HostOutcome;
using hostwire::HostRefusal;

// What came back from one quit request within the reply bound.
struct TerminationCoordinator::Reply {
  enum class Kind { refused, done, silent };
  Kind kind = Kind::silent;
  HostRefusal refusal;
};

namespace {

// The meeting point of the two racers of one quit request: the first
// finish wins, later ones are ignored.
struct Race {
  bool answered = false;
  std::function<void()> fire;
};

}  // namespace

std::vector<std::string> QuestionLines(const HostRefusal& refusal) {
  if (refusal.code == "quit-unsaved" && !refusal.documents.empty()) return refusal.documents;
  if (refusal.code == "unreachable" || refusal.code == "interrupted" || refusal.code == "host-error") {
    return {std::string(strings::Quit::noAnswer)};
  }
  return {refusal.text};
}

TerminationCoordinator::TerminationCoordinator(loop::Loop& loop, hostclient::HostClient& host,
                                               hostclient::QuitHostProcess& process, QuitPresenter& presenter,
                                               double replyBound, double exitBound)
    : loop_(loop),
      host_(host),
      process_(process),
      presenter_(presenter),
      replyBound_(replyBound),
      exitBound_(exitBound) {}

TerminationCoordinator::~TerminationCoordinator() { *alive_ = false; }

void TerminationCoordinator::quit(bool force, std::function<void(bool)> done) {
  if (inFlight_) {
    done(false);
    return;
  }
  inFlight_ = true;
  if (!process_.isRunning()) {
    end(done, true);
    return;
  }
  pass(force, std::move(done));
}

void TerminationCoordinator::end(const Done& done, bool result) {
  inFlight_ = false;
  done(result);
}

void TerminationCoordinator::pass(bool force, Done done) {
  askHost(force, [this, done = std::move(done)](Reply reply) mutable {
    switch (reply.kind) {
      case Reply::Kind::done:
        awaitExit([this, done](bool) { end(done, true); });
        return;
      case Reply::Kind::silent:
        askPerson({std::string(strings::Quit::noAnswer)}, std::move(done));
        return;
      case Reply::Kind::refused:
        askPerson(QuestionLines(reply.refusal), std::move(done));
        return;
    }
  });
}

void TerminationCoordinator::awaitExit(Done done) {
  process_.waitUntilExited(exitBound_, [this, done = std::move(done)](bool ended) {
    if (ended) {
      done(true);
      return;
    }
    process_.stop(2, [done](bool) { done(true); });
  });
}

void TerminationCoordinator::askHost(bool force, std::function<void(Reply)> then) {
  auto race = std::make_shared<Race>();
  auto finish = [race, then = std::move(then), alive = std::weak_ptr<bool>(alive_)](Reply reply) {
    if (race->answered) return;
    race->answered = true;
    auto live = alive.lock();
    if (!live || !*live) return;
    then(std::move(reply));
  };
  loop_.PostAfter(loop::Seconds(replyBound_), [finish] { finish(Reply{Reply::Kind::silent, {}}); });
  host_.perform(HostAction{HostAction::quit{force}}, [this, finish, alive = std::weak_ptr<bool>(alive_)](
                                                         HostOutcome outcome) {
    // The host client may answer from outside the loop's turn; the race is
    // settled on the loop either way.
    auto reply = std::holds_alternative<HostOutcome::refused>(outcome.value)
                     ? Reply{Reply::Kind::refused, std::get<HostOutcome::refused>(outcome.value).refusal}
                     : Reply{Reply::Kind::done, {}};
    auto live = alive.lock();
    if (!live || !*live) return;
    loop_.Post([finish, reply = std::move(reply)] { finish(reply); });
  });
}

void TerminationCoordinator::askPerson(const std::vector<std::string>& lines, Done done) {
  presenter_.askAboutUnsaved(lines, [this, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](
                                        QuitChoice choice) mutable {
    auto live = alive.lock();
    if (!live || !*live) return;
    switch (choice) {
      case QuitChoice::cancel:
        end(done, false);
        return;
      case QuitChoice::retry:
        pass(false, std::move(done));
        return;
      case QuitChoice::quitAnyway:
        askHost(true, [this, done](Reply reply) {
          if (reply.kind == Reply::Kind::done) {
            awaitExit([this, done](bool) { end(done, true); });
          } else {
            process_.stop(exitBound_, [this, done](bool) { end(done, true); });
          }
        });
        return;
    }
  });
}

}  // namespace fernwick::app::update
