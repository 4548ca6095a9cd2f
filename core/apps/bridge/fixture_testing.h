// The fixture of the bridge's tests: stores of installed apps in a
// temporary configuration folder, the question registry, a bridge over
// them whose served tokens the test hands out, and a window whose frames
// are kept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/trust/questions/registry.h"
#include "lib/base/file_util.h"

namespace fernwick::appbridge::testing {

// The frames a window was sent.
class Window {
 public:
  pageapps::SendFn Sender();
  // Waits until n frames came (at most 10 s); all of them.
  std::vector<pageapps::Frame> WaitFor(size_t n);
  std::vector<pageapps::Frame> Frames();
  // The reply to call id, waiting at most 10 s (none: type "").
  pageapps::Frame ReplyTo(const std::string& id);
  size_t Count(const std::string& type, const std::string& name = "");

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<pageapps::Frame> frames_;
};

pageapps::Frame Page(const std::string& load, const std::string& served = "");
pageapps::Frame Call(const std::string& id, const std::string& power, const std::string& method = "m",
                     bool user = false);

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest();
  ~BridgeTest() override;

  // Installs an app of this owner whose document holds page; its record.
  pageapps::Record Install(const std::string& owner, const std::string& page, bool accept = true);
  void WriteDocument(const pageapps::Record& r, const std::string& page);
  // A served token for the page as it is now.
  std::string Serve(const pageapps::Record& r, const std::string& page);
  // A window that lives as long as the fixture (the bridge's tasks may
  // still send to it after the test's body).
  Window& NewWindow() { return windows_.emplace_back(); }
  std::shared_ptr<AppSession> Open(const pageapps::Record& r, Window& w);
  // Waits for a pending question of kind (at most 10 s).
  std::optional<confirm::Pending> WaitQuestion(const std::string& kind);

  std::deque<Window> windows_;
  base::ScopedTempDir dir_;
  std::shared_ptr<appshost::Host> host_;
  std::unique_ptr<confirm::Registry> questions_;
  bool apps_on_ = true;
  bool shared_ = false;
  std::mutex served_mu_;
  std::map<std::string, pageapps::Loaded> served_;
  std::vector<pageapps::Activity> logged_;
  std::unique_ptr<Bridge> bridge_;
  int next_ = 0;
};

// A page declaring these powers, with script text (its code).
std::string AppPage(const std::string& can, const std::string& script);
std::string CodeOf(const std::string& page);

}  // namespace fernwick::appbridge::testing
