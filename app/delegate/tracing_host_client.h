// A host client that writes down what passes through it before passing it
// on: each action as the request body the core gets (with an id drawn for
// the line), one line each, appended to a file. The app uses it when asked
// to leave a trace that something outside can follow.
#pragma once

#include <memory>
#include <string>

#include "app/hostclient/host_client.h"

namespace fernwick::app::delegate {

class TracingHostClient : public hostclient::HostClient {
 public:
  TracingHostClient(std::shared_ptr<hostclient::HostClient> inner, std::string file)
      : inner_(std::move(inner)), file_(std::move(file)) {}

  // Appends line and a line feed to the file; errors are ignored.
  void note(const std::string& line) const;

  void load(std::function<void(hostclient::LoadResult)> done) override { inner_->load(std::move(done)); }
  void perform(const hostclient::HostAction& action, std::function<void(hostclient::HostOutcome)> done) override;
  void check(const hostclient::HostAction& action, std::function<void(hostclient::CheckResult)> done) override {
    inner_->check(action, std::move(done));
  }
  std::shared_ptr<hostclient::HostSubscription> subscribe(hostclient::SnapshotListener listener) override {
    return inner_->subscribe(std::move(listener));
  }
  void folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                     std::function<void(std::optional<model::HistoryPage>)> done) override {
    inner_->folderHistory(folderID, before, std::move(done));
  }

 private:
  std::shared_ptr<hostclient::HostClient> inner_;
  std::string file_;
};

}  // namespace fernwick::app::delegate
