#include "core/apps/app_files/window_files.h"

namespace fernwick::appfiles {

std::shared_ptr<WindowFiles> FilesOf(appbridge::AppSession& s) {
  std::shared_ptr<WindowFiles> st = s.State<WindowFiles>();
  st->relay.Bind([weak = s.weak_from_this()](const pageapps::Frame& f) {
    std::shared_ptr<appbridge::AppSession> live = weak.lock();
    return live && live->Send(f);
  });
  return st;
}

}  // namespace fernwick::appfiles
