// FileTypeSettings over the desktop's default applications: who opens the
// app's document type ("xdg-mime query default application/x-fernwick"),
// making this app its default, and handing it back to the person's web
// browser ("xdg-settings get default-web-browser", else the handler of
// https addresses). Also opening a page that ships
// with the app in that browser: the browser's entry is started with
// "gio launch", never through xdg-open, which would hand the HTML page to
// this app, the default for HTML files.
//
// Changing a default runs the tools on a thread of the adapter's own and
// answers on the loop. A mimeapps.list the person made read-only is left
// alone and reported. Errors start "platform: ".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/appmodel/file_types.h"
#include "app/loop/loop.h"
#include "app/platform/worker.h"
#include "lib/base/error.h"

namespace fernwick::app::platform {

// The entry id (e.g. "firefox.desktop") that opens type; absent when the
// desktop names none, or something that is not an entry id.
base::Result<std::optional<std::string>> DefaultEntryFor(const std::string& type);

class XdgFileTypes : public appmodel::FileTypeSettings {
 public:
  // program: the app's executable (absolute); buildID: this build's bundle
  // identifier. The loop must outlive the adapter.
  XdgFileTypes(loop::Loop& loop, std::string program, std::string buildID);

  appmodel::FileTypeOwner owner() override;
  void makeDefault(std::function<void(base::Status)> done) override;
  void stopOpening(std::function<void(base::Status)> done) override;

  // The same operations, run on the calling thread.
  base::Status makeDefaultNow();
  base::Status stopOpeningNow();

 private:
  void RunLater(std::function<base::Status()> job, std::function<void(base::Status)> done);
  loop::Loop& loop_;
  const std::string program_;
  const std::string buildID_;
  Worker worker_;
};

// Opens resources/<name>.html in the default web browser; false when the
// page is missing or no browser is set. The outcome of the open is not
// awaited.
bool OpenBundledPage(const std::string& resources, const std::string& name);

}  // namespace fernwick::app::platform
