// YourNameModel: the settings card for the name of the person's that the
// core keeps (yourName, shown while useName is on): a switch, a text field
// and a note. Turning the switch on without a stored name sends nothing and
// starts a set-up: the first non-blank text typed is stored, then the
// switch is turned on at the core. Once the name is in use every change of
// the text is sent at once. Text typed while the first name is being stored
// follows once the set-up is done, so the core ends with what the field
// shows.
//
// Runs on the loop's thread; make it with Make. A set-up under way keeps
// the model alive until it ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class YourNameModel : public std::enable_shared_from_this<YourNameModel> {
 public:
  enum class Mode { off, local, account };

  // draft starts as the snapshot's stored name.
  static std::shared_ptr<YourNameModel> Make(std::shared_ptr<appmodel::AppModel> model);

  appmodel::Listeners<> onChange;

  bool settingUp() const { return settingUp_; }
  const std::string& draft() const { return draft_; }
  // The last refusal while setting up (empty for the model's own "queued"
  // and "duplicate").
  const std::optional<std::string>& problem() const { return problem_; }

  // local during a set-up, else the snapshot's mode.
  Mode mode() const;
  // off while the name is not used; else account when connected to an
  // account with a full name, else local.
  static Mode mode(const model::HostSnapshot& snapshot);
  bool isOn() const;
  bool isSample() const { return model_->isSample(); }
  const std::string& accountName() const { return model_->snapshot().sync.fullName; }

  // The switch moved.
  void setUseName(bool on);
  // The field changed.
  void setDraft(std::string text);
  // The card's change control: a note only.
  void sayChange();

 private:
  explicit YourNameModel(std::shared_ptr<appmodel::AppModel> model);
  void changed() { onChange.notify(); }
  void startSharing(std::string name);
  void finishSetUp(const std::string& sent);

  std::shared_ptr<appmodel::AppModel> model_;
  bool settingUp_ = false;
  std::string draft_;
  std::optional<std::string> problem_;
  bool starting_ = false;
};

}  // namespace fernwick::app::sheets
