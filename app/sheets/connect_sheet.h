// ConnectSheetModel: the sheet that connects the app to the hosted sync
// service with a user name and a sync key. The key is a secret: it lives
// only in key and in the one action sent, and key is emptied as soon as a
// connect starts; a "sync-wrong-account" refusal gives it back so the person
// can correct the name. The judgement of the key is the core's.
//
// Runs on the loop's thread; make it with Make, one per presentation and
// only off sample data. A connect under way keeps the model alive until its
// answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"
#include "app/model/preview_sheet.h"

namespace fernwick::app::sheets {

class ConnectSheetModel : public std::enable_shared_from_this<ConnectSheetModel> {
 public:
  // username starts as the snapshot's sync user name.
  static std::shared_ptr<ConnectSheetModel> Make(std::shared_ptr<appmodel::AppModel> model);

  appmodel::Listeners<> onChange;

  const std::string& username() const { return username_; }
  void setUsername(std::string username);
  const std::string& key() const { return key_; }
  // A non-empty key clears refusal; emptying the field does not.
  void setKey(std::string key);
  const std::optional<std::string>& refusal() const { return refusal_; }
  bool connecting() const { return connecting_; }
  // Both fields typed (untrimmed) and no connect under way.
  bool ready() const { return !username_.empty() && !key_.empty() && !connecting_; }

  // Sends the connect; done(true) when the core took it. A refusal shows its
  // text, or its code when the text is empty; the app model's own "queued"
  // (behind another connect) shows nothing.
  void connect(std::function<void(bool)> done);
  // Empties key and clears refusal; the screen dismisses the sheet.
  void close();

  // The sheet to show after a connect: none when sync was connected already;
  // else the account-folder sheet while a folder of the account is not on
  // this computer yet, else none.
  static std::optional<model::PreviewSheet> nextSheet(const model::HostSnapshot& after, bool wasConnected);

 private:
  explicit ConnectSheetModel(std::shared_ptr<appmodel::AppModel> model);
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string username_;
  std::string key_;
  std::optional<std::string> refusal_;
  bool connecting_ = false;
};

}  // namespace fernwick::app::sheets
