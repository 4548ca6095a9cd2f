// FileOpener: the one object that takes every file handed to the app (from
// the file manager, another program, or the app's own file chooser) and has
// the core open it. While the core is not ready (at launch, and from
// hostGone until the next hostReady) paths wait, in arrival order and
// without repeats; hostReady opens them all, in order. Each open runs the
// action openFile through the app model without a note; a refusal other
// than the model's own "duplicate" and "queued" goes to onRefused with the
// file's name.
//
// Runs on the loop's thread; make it with Make. It holds the model weakly
// (the model holds it), and an open under way holds it weakly too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"

namespace fernwick::app::appmodel {

class FileOpener : public std::enable_shared_from_this<FileOpener> {
 public:
  static std::shared_ptr<FileOpener> Make(std::weak_ptr<AppModel> model) {
    return std::shared_ptr<FileOpener>(new FileOpener(std::move(model)));
  }

  // A refused open: the file's name and the refusal. May be replaced at any
  // time; the next refusal uses the one set then.
  std::function<void(const std::string&, const HostRefusal&)> onRefused;

  // Opens the paths now when the core is ready, else keeps them waiting.
  void open(const std::vector<std::string>& paths);
  // The core is ready: every waiting path is opened, in order.
  void hostReady();
  // The core is gone: later paths wait; waiting ones stay.
  void hostGone() { ready_ = false; }
  // The waiting paths, for a hand-off to another running copy of the app.
  const std::vector<std::string>& queued() const { return pending_; }

 private:
  explicit FileOpener(std::weak_ptr<AppModel> model) : model_(std::move(model)) {}
  void openNow(const std::string& path);

  std::weak_ptr<AppModel> model_;
  std::vector<std::string> pending_;
  bool ready_ = false;
};

}  // namespace fernwick::app::appmodel
