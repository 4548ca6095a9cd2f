#include "core/sync/service_program/machine.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fernwick::servicerun {
namespace {

using std::chrono::milliseconds;

// One step of a script: at T ms, an event; then the commands it must give
// (a wake written as its time in ms) and the state it must leave.
struct MachineStep {
  int64_t t;
  Event e;
  std::vector<std::pair<CommandKind, int64_t>> want;
  std::string_view state;
};

constexpr Event kEvOn{EventKind::kWant, true};
constexpr Event kEvOff{EventKind::kWant, false};
constexpr Event kEvSpawned{EventKind::kSpawned};
constexpr Event kEvReady{EventKind::kReady};
constexpr Event kEvExited{EventKind::kExited};
constexpr Event kEvTick{EventKind::kTick};
constexpr Event kEvRestart{EventKind::kRestart};
constexpr auto kDoSpawn = CommandKind::kSpawn;
constexpr auto kDoStop = CommandKind::kStop;
constexpr auto kDoKill = CommandKind::kKill;
constexpr auto kDoWake = CommandKind::kWake;
constexpr auto kDoDetach = CommandKind::kDetach;
constexpr auto kDoAttach = CommandKind::kAttach;

// Starts a wanted machine at t and brings it to running.
std::vector<MachineStep> RunningAt(int64_t t) {
  return {{t, kEvOn, {{kDoSpawn, 0}, {kDoWake, t + 20'000}}, "starting"},
          {t, kEvSpawned, {}, "starting"},
          {t, kEvReady, {}, "running"}};
}

// From a running machine: an exit at t, its restart due at t+delay, ready.
std::vector<MachineStep> ExitAndRestart(int64_t t, int64_t delay) {
  return {{t, kEvExited, {{kDoWake, t + delay}}, "restarting"},
          {t + delay - 1, kEvTick, {}, "restarting"},
          {t + delay, kEvTick, {{kDoSpawn, 0}, {kDoWake, t + delay + 20'000}}, "starting"},
          {t + delay, kEvReady, {}, "running"}};
}

std::vector<MachineStep> Join(std::initializer_list<std::vector<MachineStep>> parts) {
  std::vector<MachineStep> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Machine, Transitions) {
  struct Case {
    std::string name;
    std::vector<MachineStep> steps;
  } cases[] = {
      {"a new machine is off and starts when wanted",
       {{0, kEvSpawned, {}, "off"}, {0, kEvReady, {}, "off"}, {0, kEvExited, {}, "off"},
        {5, kEvOn, {{kDoSpawn, 0}, {kDoWake, 20'005}}, "starting"}}},
      {"exits 10 s apart wait 0.5, 1, 2, 4 s; the fifth fails and detaches",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(10'000, 1000), ExitAndRestart(20'000, 2000),
             ExitAndRestart(30'000, 4000), {{40'000, kEvExited, {{kDoDetach, 0}}, "failed"}}})},
      {"exits 120 s or more apart always wait 0.5 s",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(120'000, 500), ExitAndRestart(240'000, 500),
             ExitAndRestart(360'000, 500), ExitAndRestart(480'000, 500), ExitAndRestart(600'000, 500)})},
      {"an exit 119.999 s after the first still counts",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(119'999, 1000)})},
      {"a failed machine ignores want; restart starts afresh and ready attaches",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(1000, 1000), ExitAndRestart(3000, 2000),
             ExitAndRestart(6000, 4000),
             {{11'000, kEvExited, {{kDoDetach, 0}}, "failed"},
              {11'500, kEvOn, {}, "failed"},
              {11'500, kEvTick, {}, "failed"},
              {12'000, kEvRestart, {{kDoSpawn, 0}, {kDoWake, 32'000}}, "starting"},
              {12'000, kEvReady, {{kDoAttach, 0}}, "running"},
              // the exits were emptied: the next one waits 0.5 s
              {13'000, kEvExited, {{kDoWake, 13'500}}, "restarting"}}})},
      {"a failed machine no longer wanted goes off; wanted again, ready attaches",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(1000, 1000), ExitAndRestart(3000, 2000),
             ExitAndRestart(6000, 4000),
             {{11'000, kEvExited, {{kDoDetach, 0}}, "failed"},
              {11'000, kEvOff, {}, "off"},
              {11'100, kEvRestart, {}, "off"},
              {11'200, kEvOn, {{kDoSpawn, 0}, {kDoWake, 31'200}}, "starting"},
              {11'300, kEvReady, {{kDoAttach, 0}}, "running"}}})},
      {"restart of a failed machine nobody wants stays off, still detached",
       Join({RunningAt(0), ExitAndRestart(0, 500), ExitAndRestart(1000, 1000), ExitAndRestart(3000, 2000),
             ExitAndRestart(6000, 4000),
             {{11'000, kEvExited, {{kDoDetach, 0}}, "failed"},
              {11'000, kEvOff, {}, "off"},
              {11'000, kEvOn, {{kDoSpawn, 0}, {kDoWake, 31'000}}, "starting"},
              {11'000, kEvOff, {{kDoStop, 0}}, "stopping"},
              {11'001, kEvExited, {}, "off"},
              {11'002, kEvOn, {{kDoSpawn, 0}, {kDoWake, 31'002}}, "starting"},
              {11'003, kEvReady, {{kDoAttach, 0}}, "running"}}})},
      {"not wanted while starting stops, again at spawned; the exit ends off",
       {{0, kEvOn, {{kDoSpawn, 0}, {kDoWake, 20'000}}, "starting"},
        {1, kEvOff, {{kDoStop, 0}}, "stopping"},
        {2, kEvSpawned, {{kDoStop, 0}}, "stopping"},
        {3, kEvReady, {}, "stopping"},
        {3, kEvTick, {}, "stopping"},
        {4, kEvExited, {}, "off"}}},
      {"wanted again while stopping starts straight after the exit",
       Join({RunningAt(0),
             {{1, kEvOff, {{kDoStop, 0}}, "stopping"},
              {2, kEvOn, {}, "stopping"},
              {3, kEvExited, {{kDoSpawn, 0}, {kDoWake, 20'003}}, "starting"}}})},
      {"the start deadline kills and stays starting; its exit counts",
       {{0, kEvOn, {{kDoSpawn, 0}, {kDoWake, 20'000}}, "starting"},
        {19'999, kEvTick, {}, "starting"},
        {20'000, kEvTick, {{kDoKill, 0}}, "starting"},
        {20'001, kEvTick, {}, "starting"},
        {20'002, kEvExited, {{kDoWake, 20'502}}, "restarting"}}},
      {"not wanted while restarting goes off and a late tick does nothing",
       Join({RunningAt(0),
             {{1000, kEvExited, {{kDoWake, 1500}}, "restarting"},
              {1100, kEvOff, {}, "off"},
              {1500, kEvTick, {}, "off"}}})},
      {"restart and ready outside their states change nothing",
       Join({RunningAt(0), {{1, kEvRestart, {}, "running"}, {2, kEvReady, {}, "running"}, {3, kEvOn, {}, "running"}}})},
      {"exits in restarting and spawned in running change nothing",
       Join({RunningAt(0),
             {{1, kEvSpawned, {}, "running"},
              {2, kEvExited, {{kDoWake, 502}}, "restarting"},
              {3, kEvExited, {}, "restarting"},
              {3, kEvReady, {}, "restarting"}}})},
  };
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    EXPECT_EQ(StateName(m.State()), "off");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const MachineStep& s = c.steps[i];
      SCOPED_TRACE(fmt::format("step {} at {} ms", i, s.t));
      std::vector<Command> want;
      for (auto [k, at] : s.want) want.push_back(Command{k, k == kDoWake ? t0 + milliseconds(at) : Clock::time_point{}});
      EXPECT_EQ(m.Step(t0 + milliseconds(s.t), s.e), want);
      EXPECT_EQ(StateName(m.State()), s.state);
    }
  }
}

}  // namespace
}  // namespace fernwick::servicerun
