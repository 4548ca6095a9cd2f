#include "core/program/services/power_bridge.h"

#include <utility>
#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/store/store.h"
#include "core/program/services/stop_service.h"
#include "core/system/platform/clipboard.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::svchost {

namespace {

constexpr std::string_view kLoad = "svc1";
constexpr std::string_view kPickerText = "A headless service uses the folders its HTML file keeps, not a picker.";
constexpr std::string_view kStoppedText = "The service stopped.";
constexpr std::string_view kCancelledText = "The call was stopped.";
constexpr std::string_view kNotHereText = "Headless services cannot do this.";

svcrun::PowerReply Failed(std::string_view code, std::string_view message = {}) {
  return {.code = std::string(code), .message = std::string(message)};
}

pageapps::Frame FrameOf(std::string type, std::string id) {
  pageapps::Frame f;
  f.type = std::move(type);
  f.id = std::move(id);
  return f;
}

}  // namespace

base::Result<std::shared_ptr<ServicePowerBridge>> ServicePowerBridge::Make(hoststate::App& a, std::string hash,
                                                                           const pageapps::Record& r) {
  if (!a.bridge) return std::unexpected(base::Error("svchost: app windows' bridge is not running"));
  const std::string bytes = TRY(base::ReadFileLimited(r.document_path, pageapps::kMaxDocumentBytes));
  pageapps::Loaded loaded{.Path = r.document_path, .Hash = hash};
  if (auto decl = pageapps::ParseDeclaration(bytes)) loaded.Can = decl->Powers();
  if (auto set = codeset::Of(bytes)) loaded.Unpinned = set->UnpinnedV2;
  std::shared_ptr<ServicePowerBridge> b(new ServicePowerBridge(a, r, std::move(hash)));
  std::weak_ptr<ServicePowerBridge> weak = b;
  b->session_ = a.bridge->OpenDetached(
      r,
      [weak](const pageapps::Frame& f) {
        auto self = weak.lock();
        return self && self->Take(f);
      },
      std::string(kLoad), std::move(loaded));
  return b;
}

ServicePowerBridge::~ServicePowerBridge() { Close(); }

bool ServicePowerBridge::Dead() const {
  std::lock_guard lk(mu_);
  return dead_;
}

std::shared_ptr<ServiceAppWorker> ServicePowerBridge::Worker() const {
  std::lock_guard lk(mu_);
  return work_;
}

std::shared_ptr<ServicePowerBridge::Waiting> ServicePowerBridge::WaitingFor(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = calls_.find(id);
  return it == calls_.end() ? nullptr : it->second;
}

svcrun::PowerReply ServicePowerBridge::Call(const base::Context& ctx, std::string power, std::string method,
                                            std::string args,
                                            std::function<void(std::string_view, std::string_view)> on_event) {
  if (method == "saveFile" || method == "chooseFile" || method == "chooseFolder")
    return Failed(appbridge::kUnavailable, kPickerText);
  if (power == "data") power = "app";
  // The service reads its own file, whatever it asked for.
  if (power == "app" && method == "readDocument") args.clear();
  auto waiting = std::make_shared<Waiting>();
  waiting->power = power;
  waiting->method = method;
  waiting->args = args;
  waiting->on_event = std::move(on_event);
  std::string id;
  {
    std::lock_guard lk(mu_);
    if (dead_) return Failed(appbridge::kHostGone, kStoppedText);
    id = std::string(kLoad) + "." + std::to_string(++seq_);
    calls_[id] = waiting;
  }
  pageapps::Frame call = FrameOf("call", id);
  call.power = std::move(power);
  call.method = std::move(method);
  call.args = std::move(args);
  session_->Frame(call);
  svcrun::PowerReply reply;
  if (auto got = waiting->replies.Recv(ctx)) {
    reply = std::move(*got);
  } else {
    session_->Frame(FrameOf("cancel", id));
    reply = Failed("cancelled", kCancelledText);
  }
  std::lock_guard lk(mu_);
  calls_.erase(id);
  return reply;
}

bool ServicePowerBridge::Take(const pageapps::Frame& f) {
  if (f.type == "reply") return Reply(f);
  if (f.type == "event") {
    auto w = WaitingFor(f.id);
    if (!w) return false;
    if (w->on_event) w->on_event(f.name, f.data);
    return true;
  }
  if (f.type == "worker") return WorkerSend(f.data);
  if (f.type == "push" && f.name == "reload") {
    // The app's code changed under the service: it stops, on a task of its
    // own (stopping closes this bridge and its session, which is sending).
    hoststate::App& a = a_;
    (void)a.tasks.Go("service code changed", [&a, id = rec_.id](const base::Context&) {
      StopServiceWorker(a, id, kCodeChanged);
    });
  }
  return true;
}

bool ServicePowerBridge::Reply(const pageapps::Frame& f) {
  if (f.native) return NativeAction(f);
  if (f.ok) return Finish(f.id, {.ok = true, .value = f.value});
  return Finish(f.id, Failed(f.code.empty() ? appbridge::kServiceFailed : std::string_view(f.code), f.message));
}

bool ServicePowerBridge::Finish(const std::string& id, svcrun::PowerReply reply) {
  auto w = WaitingFor(id);
  return w && w->replies.TrySend(std::move(reply));
}

bool ServicePowerBridge::NativeAction(const pageapps::Frame& f) {
  auto w = WaitingFor(f.id);
  if (!w) return false;
  std::string text, title, body;
  if (!w->args.empty() && w->args != "null") {
    if (auto v = json::Read(w->args); v && v->IsObject()) {
      text = std::string((*v)["text"].StringOr(""));
      title = std::string((*v)["title"].StringOr(""));
      body = std::string((*v)["body"].StringOr(""));
    }
  }
  if (w->power == "clipboard" && w->method == "readText") {
    auto got = platform::ReadText();
    if (!got) return Finish(f.id, Failed(appbridge::kUnavailable, got.error().message()));
    return Finish(f.id, {.ok = true, .value = json::WriteScript(json::Value(*got))});
  }
  if (w->power == "clipboard" || w->power == "notifications") {
    auto st = w->power == "clipboard" ? platform::CopyText(text) : a_.NotifyUser(title, body);
    if (!st) return Finish(f.id, Failed(appbridge::kUnavailable, st.error().message()));
    return Finish(f.id, {.ok = true, .value = "null"});
  }
  return Finish(f.id, Failed(appbridge::kUnavailable, kNotHereText));
}

bool ServicePowerBridge::WorkerSend(std::string_view line) {
  std::shared_ptr<ServiceAppWorker> w;
  {
    std::lock_guard lk(mu_);
    if (dead_) return false;
    // A worker that ended before its exit could clear it is let go here.
    if (work_ && work_->Ended()) work_.reset();
    w = work_;
  }
  if (!w) {
    std::weak_ptr<ServicePowerBridge> weak = weak_from_this();
    auto holder = std::make_shared<std::weak_ptr<ServiceAppWorker>>();
    auto started = ServiceAppWorker::Start(
        [weak](std::string_view out) {
          if (auto self = weak.lock()) {
            pageapps::Frame f = FrameOf("worker", "");
            f.data = std::string(out);
            self->session_->Frame(f);
          }
        },
        [weak, holder] {
          auto self = weak.lock();
          if (!self) return;
          {
            std::lock_guard lk(self->mu_);
            if (self->work_ && self->work_ == holder->lock()) self->work_.reset();
          }
          pageapps::Frame gone = FrameOf("worker", "");
          gone.name = "gone";
          self->session_->Frame(gone);
        },
        [this](std::function<void()> task) {
          return a_.tasks.Go("service worker", [task = std::move(task)](const base::Context&) { task(); });
        });
    if (!started) return false;
    *holder = *started;
    std::shared_ptr<ServiceAppWorker> close;
    {
      std::lock_guard lk(mu_);
      if (dead_) {
        close = *started;
      } else if (work_) {
        close = *started;
        w = work_;
      } else {
        work_ = w = *started;
      }
    }
    if (close) close->Close("stopped");
    if (!w || w == close) return false;
  }
  return w->Send(line);
}

void ServicePowerBridge::Close() {
  std::shared_ptr<ServiceAppWorker> worker;
  std::map<std::string, std::shared_ptr<Waiting>> calls;
  {
    std::lock_guard lk(mu_);
    if (dead_) return;
    dead_ = true;
    worker = std::move(work_);
    calls.swap(calls_);
  }
  for (auto& [id, w] : calls) (void)w->replies.TrySend(Failed(appbridge::kHostGone, kStoppedText));
  if (session_) session_->Close();
  if (worker) worker->Close("stopped");
}

}  // namespace fernwick::svchost
