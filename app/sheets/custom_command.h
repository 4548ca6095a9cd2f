// CustomCommandModel: the sheet where the person types the command line of
// a custom AI tool for AI editing. It refuses only a blank command; the
// core judges the rest, and a refusal without text reads "That command
// could not be saved.".
//
// Runs on the loop's thread; make it with Make. A save under way keeps the
// model alive until its answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class CustomCommandModel : public std::enable_shared_from_this<CustomCommandModel> {
 public:
  // command starts as that of the snapshot's first custom AI tool, else "".
  static std::shared_ptr<CustomCommandModel> Make(std::shared_ptr<appmodel::AppModel> model);

  appmodel::Listeners<> onChange;

  const std::string& command() const { return command_; }
  // Keeps the text as typed (untrimmed) and clears problem.
  void setCommand(std::string command);
  const std::optional<std::string>& problem() const { return problem_; }
  bool saving() const { return saving_; }
  bool isSample() const { return model_->isSample(); }
  // The command is more than white space and line ends, and no save runs.
  bool ready() const;

  // Stores the command exactly as typed; done(true) when the core did. The
  // app model's own "duplicate" shows nothing.
  void save(std::function<void(bool)> done);

 private:
  explicit CustomCommandModel(std::shared_ptr<appmodel::AppModel> model);
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string command_;
  std::optional<std::string> problem_;
  bool saving_ = false;
};

}  // namespace fernwick::app::sheets
