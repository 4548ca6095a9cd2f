// The file methods of full access: one full-disk operation of the window's
// worker, a write noted beforehand as the core's own and recorded
// afterwards for the apps whose document it reaches.
#include "core/apps/app_files/file_reply.h"
#include "core/apps/app_files/full_access.h"
#include "core/apps/app_files/window_files.h"
#include "core/apps/host/host.h"

namespace fernwick::appfiles {

void FullFile(const Hooks& hooks, appbridge::AppSession& s, const appbridge::CallContext& cc,
              appbridge::AppCall& call, appworker::FSOp op) {
  const appbridge::Env& e = s.env();
  const bool write = op.call == "write";
  const std::string path = op.path;
  const std::string call_name = op.call;
  // The bytes stay with the note while the operation carries its own copy.
  std::string data = write ? op.data : std::string();
  if (write && hooks.note_before_write) hooks.note_before_write(path, data);
  std::shared_ptr<WindowFiles> w = FilesOf(s);
  appworker::Op request;
  request.op = "fs";
  request.fs = std::move(op);
  Outcome out = w->relay.Call(cc.ctx, kFileLimit, std::move(request));
  const std::string code = !out.code.empty() ? out.code : out.result.code;
  if (!code.empty()) {
    if (write && hooks.forget_failed_write) hooks.forget_failed_write(path, data);
    if (cc.ctx.Done()) return s.Stopped(call);
    return s.Fail(call.id, code);
  }
  if (e.host) {
    e.host->counts().FileOp(s.id(), "full-access", call_name, [&](pageapps::Activity entry) {
      if (e.log_app) e.log_app(s.id(), std::move(entry));
    });
  }
  if (write && hooks.note_app_write) hooks.note_app_write(path, data);
  s.OkJSON(call.id, FileReplyValue(call.method, std::move(out.result)));
}

}  // namespace fernwick::appfiles
