#include "lib/http/request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace http {
namespace {

using namespace std::chrono_literals;

// Which context a case ends while its scope is open.
enum class Ends { kNothing, kStop, kRequest, kChild };

struct StopCase {
  const char* name;
  Ends ends;
  bool asked_before;  // the handler took context() before the end
  bool done_inside;   // what context() says afterwards, inside the scope
};

TEST(StopScope, EndsTheRequestsContextAsAChildOfBothWould) {
  const StopCase cases[] = {
      {"nothing ends, context asked", Ends::kNothing, true, false},
      {"nothing ends, context never asked", Ends::kNothing, false, false},
      {"the stop ends after the context was asked", Ends::kStop, true, true},
      {"the stop ends before the context was asked", Ends::kStop, false, true},
      {"the request ends after the context was asked", Ends::kRequest, true, true},
      {"the request ends before the context was asked", Ends::kRequest, false, true},
      {"the handler cancels its context", Ends::kChild, true, true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    base::Context own = base::WithCancel(base::Background());
    base::Context stop = base::WithCancel(base::Background());
    Request r;
    r.set_context(own);
    base::Context inside;
    {
      StopScope scope(r, stop);
      EXPECT_FALSE(scope.Done());
      if (c.asked_before) inside = r.context();
      switch (c.ends) {
        case Ends::kNothing: break;
        case Ends::kStop: stop.Cancel(); break;
        case Ends::kRequest: own.Cancel(); break;
        case Ends::kChild: r.context().Cancel(); break;
      }
      EXPECT_EQ(scope.Done(), c.done_inside);
      EXPECT_EQ(r.context().Done(), c.done_inside);
      if (c.asked_before) { EXPECT_EQ(inside.Done(), c.done_inside); }
      inside = r.context();
    }
    // The scope's end ends what the handler was given, and gives the request
    // its own context back, untouched by the stop or by the handler.
    EXPECT_TRUE(inside.Done());
    EXPECT_EQ(r.context().Done(), c.ends == Ends::kRequest);
    EXPECT_EQ(own.Done(), c.ends == Ends::kRequest);
  }
}

// A handler waiting on its context wakes when the stop ends on another
// thread (a site closed, a folder unmounted while the request runs).
TEST(StopScope, AWaitingHandlerWakesWhenTheStopEnds) {
  base::Context stop = base::WithCancel(base::Background());
  Request r;
  r.set_context(base::WithCancel(base::Background()));
  std::atomic<bool> waiting{false};
  bool woke = false;
  {
    StopScope scope(r, stop);
    std::thread handler([&] {
      const base::Context& ctx = r.context();
      waiting = true;
      woke = ctx.WaitFor(1h);
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    stop.Cancel();
    handler.join();
  }
  EXPECT_TRUE(woke);
  EXPECT_FALSE(r.context().Done());
}

TEST(StopScope, AStopAlreadyEndedEndsTheContextAtOnce) {
  base::Context stop = base::WithCancel(base::Background());
  stop.Cancel();
  Request r;
  r.set_context(base::WithCancel(base::Background()));
  StopScope scope(r, stop);
  EXPECT_TRUE(scope.Done());
  EXPECT_TRUE(r.context().Done());
}

// After the scope, its stop no longer reaches the request.
TEST(StopScope, TheStopIsTakenOffAtTheEnd) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "context asked" : "context never asked");
    base::Context stop = base::WithCancel(base::Background());
    Request r;
    r.set_context(base::WithCancel(base::Background()));
    {
      StopScope scope(r, stop);
      if (asked) (void)r.context();
    }
    stop.Cancel();
    EXPECT_FALSE(r.context().Done());
  }
}

TEST(StopScope, NestedScopesEachEndTheInnermostContext) {
  for (int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "the outer stop ends" : "the inner stop ends");
    base::Context outer_stop = base::WithCancel(base::Background());
    base::Context inner_stop = base::WithCancel(base::Background());
    Request r;
    r.set_context(base::WithCancel(base::Background()));
    StopScope outer(r, outer_stop);
    {
      StopScope inner(r, inner_stop);
      (which == 0 ? outer_stop : inner_stop).Cancel();
      EXPECT_TRUE(inner.Done());
      EXPECT_TRUE(r.context().Done());
    }
    EXPECT_EQ(outer.Done(), which == 0);
    EXPECT_EQ(r.context().Done(), which == 0);
  }
}

// A copy made inside the scope holds the context with the stop on it; the
// copy keeps no tie to the scope once that has ended.
TEST(StopScope, ACopyCarriesTheStoppableContext) {
  base::Context stop = base::WithCancel(base::Background());
  Request r;
  r.set_context(base::WithCancel(base::Background()));
  std::optional<Request> copy;
  {
    StopScope scope(r, stop);
    copy.emplace(r);
    EXPECT_FALSE(copy->context().Done());
    stop.Cancel();
    EXPECT_TRUE(copy->context().Done());
  }
  EXPECT_TRUE(copy->context().Done());
  EXPECT_FALSE(r.context().Done());
}

// A context set inside the scope lasts until its end; the request's own
// comes back then.
TEST(StopScope, AContextSetInsideIsReplacedAtTheEnd) {
  base::Context stop = base::WithCancel(base::Background());
  base::Context own = base::WithCancel(base::Background());
  base::Context set = base::WithCancel(base::Background());
  Request r;
  r.set_context(own);
  {
    StopScope scope(r, stop);
    r.set_context(set);
    set.Cancel();
    EXPECT_TRUE(r.context().Done());
    EXPECT_FALSE(scope.Done());
  }
  EXPECT_FALSE(r.context().Done());
}

}  // namespace
}  // namespace http
