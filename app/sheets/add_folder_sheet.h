// AddFolderSheetModel: the sheet that serves a folder whose files a sharing
// service also changes. The folder flow opens it after the core's check
// named the service; the sheet shows the folder's name, the shared-folder
// switch labelled with the service, and the core's refusal. Whether the
// folder may be served is the core's decision, told back as a refusal.
//
// Runs on the loop's thread; make it with Make. An add under way keeps the
// model alive until its answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class AddFolderSheetModel : public std::enable_shared_from_this<AddFolderSheetModel> {
 public:
  static std::shared_ptr<AddFolderSheetModel> Make(std::shared_ptr<appmodel::AppModel> model, std::string path,
                                                   std::string service);

  // Raised after every change of shared, problem or adding.
  appmodel::Listeners<> onChange;

  const std::string& path() const { return path_; }
  const std::string& service() const { return service_; }
  bool shared() const { return shared_; }
  void setShared(bool on);
  // The core's refusal text of the last add.
  const std::optional<std::string>& problem() const { return problem_; }
  bool adding() const { return adding_; }

  // The folder's own name, for the title.
  std::string name() const;
  // The service's name cleaned as page text.
  std::string serviceName() const;
  bool ready() const { return !adding_; }

  // Serves the folder (no name of its own: the core picks it); done(true)
  // when the core took it. The model's own "queued" and "duplicate" leave
  // problem as it was.
  void add(std::function<void(bool)> done);

 private:
  AddFolderSheetModel(std::shared_ptr<appmodel::AppModel> model, std::string path, std::string service)
      : model_(std::move(model)), path_(std::move(path)), service_(std::move(service)) {}
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string path_;
  std::string service_;
  bool shared_ = false;
  std::optional<std::string> problem_;
  bool adding_ = false;
  int running_ = 0;  // adds sent and not answered
};

}  // namespace fernwick::app::sheets
