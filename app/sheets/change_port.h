// ChangePortModel: the sheet that moves the core to another loopback port.
// The field keeps only number characters; the port rule of the settings
// checks it before anything is sent. When the core answers that a restart
// would stop running work ("restart-stops-work"), the sheet lists that work,
// its button offers to restart anyway, and the next save is sent confirmed;
// any edit of the port returns to an unconfirmed change.
//
// Runs on the loop's thread; make it with Make. A save under way keeps the
// model alive until its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class ChangePortModel : public std::enable_shared_from_this<ChangePortModel> {
 public:
  // text starts as the snapshot's port.
  static std::shared_ptr<ChangePortModel> Make(std::shared_ptr<appmodel::AppModel> model);

  appmodel::Listeners<> onChange;

  const std::string& text() const { return text_; }
  // Keeps the number characters of typed (digits of any script included);
  // a changed text clears problem, documents and stopsWork.
  void setText(std::string_view typed);
  const std::optional<std::string>& problem() const { return problem_; }
  const std::vector<std::string>& documents() const { return documents_; }
  bool saving() const { return saving_; }
  const std::vector<std::string>& stopsWork() const { return stopsWork_; }

  int64_t currentPort() const { return model_->snapshot().host.port; }
  bool isSample() const { return model_->isSample(); }
  // Not saving, and the port rule finds nothing wrong with text.
  bool ready() const;
  // "Restart anyway" while stopsWork lists work, else "Change port".
  std::string_view actionTitle() const;

  // Sends the port (confirmed while stopsWork lists work); done(true) when
  // the core took it. A port the rule refuses sets problem and sends
  // nothing; the app model's own "duplicate" changes nothing shown.
  void save(std::function<void(bool)> done);

 private:
  explicit ChangePortModel(std::shared_ptr<appmodel::AppModel> model);
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string text_;
  std::optional<std::string> problem_;
  std::vector<std::string> documents_;
  bool saving_ = false;
  int running_ = 0;  // saves sent and not answered
  std::vector<std::string> stopsWork_;
};

}  // namespace fernwick::app::sheets
