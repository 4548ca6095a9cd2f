// TrustSheetModel: the sheet that trusts a folder. Before the person
// confirms, check asks the core what it found: whether the folder is one of
// the person's main folders ("personal-folder"), which trusted folders lie
// inside it ("contains-trusted") and whether it lies inside a trusted folder
// itself ("inside-trusted"), in which case its pages move to a new address
// and the trust is sent with that warning acknowledged. When the core asks
// to confirm ("needs-confirmation") a trust sent without acknowledgement,
// the model checks again instead of showing the refusal. Checks are never
// cancelled: only the newest check may write its answer.
//
// Runs on the loop's thread; make it with Make. Work under way keeps the
// model alive until its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class TrustSheetModel : public std::enable_shared_from_this<TrustSheetModel> {
 public:
  static std::shared_ptr<TrustSheetModel> Make(std::shared_ptr<appmodel::AppModel> model, std::string name,
                                               std::string path);

  appmodel::Listeners<> onChange;

  const std::string& name() const { return name_; }
  void setName(std::string name);
  const std::string& path() const { return path_; }
  void setPath(std::string path);
  bool isMainFolder() const { return isMainFolder_; }
  const std::vector<std::string>& insideNames() const { return insideNames_; }
  // The trusted folder this one lies in (empty when the core named none).
  const std::optional<std::string>& insideTrusted() const { return insideTrusted_; }
  const std::optional<std::string>& problem() const { return problem_; }
  bool problemIsRetryable() const { return problemIsRetryable_; }
  bool checking() const { return checking_; }
  bool trusting() const { return trusting_; }

  bool ready() const;
  // "Trust with new address" inside a trusted folder, else "Trust <name>".
  std::string trustTitle() const;
  // What moving to a new address means, inside a trusted folder only.
  std::optional<std::string> newAddressWarning() const;
  // "inside-trusted" inside a trusted folder, else nothing.
  std::vector<std::string> acknowledged() const;

  // Asks the core about trusting the folder (an empty path is asked too);
  // done when this check ended, applied or dropped for a newer one.
  void check(std::function<void()> done = {});
  // Lets the person pick another folder through the model's chooser and
  // checks it; done(true) once picked and checked, done(false) when there
  // is no chooser or the pick was cancelled (nothing changed).
  void chooseAnother(std::function<void(bool)> done);
  // Sends the trust; done(true) when the core trusted the folder (trusting
  // stays set then).
  void trust(std::function<void(bool)> done);

 private:
  TrustSheetModel(std::shared_ptr<appmodel::AppModel> model, std::string name, std::string path)
      : model_(std::move(model)), name_(std::move(name)), path_(std::move(path)) {}
  void changed() { onChange.notify(); }
  void setProblem(const HostRefusal& refusal);
  void clearFindings();

  std::shared_ptr<appmodel::AppModel> model_;
  std::string name_;
  std::string path_;
  bool isMainFolder_ = false;
  std::vector<std::string> insideNames_;
  std::optional<std::string> insideTrusted_;
  std::optional<std::string> problem_;
  bool problemIsRetryable_ = false;
  bool checking_ = false;
  bool trusting_ = false;
  int running_ = 0;  // trusts sent and not answered
  int64_t checkToken_ = 0;
};

}  // namespace fernwick::app::sheets
