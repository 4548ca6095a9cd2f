#include <algorithm>

#include "core/apps/app_files/files_power.h"
#include "core/apps/app_files/full_access.h"
#include "core/apps/app_files/powers.h"
#include "core/apps/app_files/window_files.h"

namespace fernwick::appfiles {

void Register(appbridge::Bridge& bridge, Hooks hooks) {
  auto h = std::make_shared<const Hooks>(std::move(hooks));
  bridge.Handle("files", [h](appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
                             const pageapps::Frame& f) { FilesCall(*h, s, cc, call, f); });
  bridge.Handle("full-access", [h](appbridge::AppSession& s, const appbridge::CallContext& cc,
                                   appbridge::AppCall& call, const pageapps::Frame& f) {
    FullAccessCall(*h, s, cc, call, f);
  });
  bridge.OnFrame("worker", [](appbridge::AppSession& s, const pageapps::Frame& f) { FilesOf(s)->relay.Frame(f); });
  bridge.OnFrame("native",
                 [](appbridge::AppSession& s, const pageapps::Frame& f) { FilesOf(s)->natives.Answer(f.id, f.value); });
  appbridge::PartHooks part;
  part.load = [](appbridge::AppSession& s) {
    std::shared_ptr<WindowFiles> w = FilesOf(s);
    w->relay.StopCommands("reload");
    w->relay.NewLoad();
  };
  part.close = [](appbridge::AppSession& s) { FilesOf(s)->relay.Close(); };
  part.revoke = [](appbridge::AppSession& s, const std::vector<std::string>& powers) {
    if (std::find(powers.begin(), powers.end(), "full-access") != powers.end())
      FilesOf(s)->relay.StopCommands("revoked");
  };
  part.code_change = [](appbridge::AppSession& s) { FilesOf(s)->relay.StopCommands("code-change"); };
  bridge.AddPart(std::move(part));
}

}  // namespace fernwick::appfiles
