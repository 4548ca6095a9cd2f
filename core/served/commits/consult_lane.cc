// The live-room service around a lane's write: the write is admitted first
// (the lane then writes the bytes the service gave), refused with the
// service's own answer, or refused as retryable when the service cannot be
// asked; what the write came to is settled afterwards.
#include <fmt/format.h>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/consultation.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/page_split.h"
#include "lib/json/writer.h"

namespace fernwick::commits {
namespace {

// What a lane tells the service: its words, whether it asks before the
// write, and who it names as the settle's sender.
struct LaneWords {
  std::string lane, origin, sender;
  bool admit = false;
};

std::optional<LaneWords> WordsFor(const CommitRequest& req, std::string_view lane, std::string_view origin) {
  if (lane == "save") {
    if (origin == "api") return LaneWords{"api", "data-api", "data-api", true};
    return LaneWords{"save", "browser", "server-save", true};
  }
  if (lane == "replace") return LaneWords{"replace", req.Kind, "server-save", true};
  if (lane == "external-rebase") return LaneWords{"rebase", "external", "file-watcher", true};
  if (!req.Text) return std::nullopt;
  if (lane == "exact") return LaneWords{"exact", req.Kind, "sync-engine", false};
  if (lane == "create") return LaneWords{"create", req.Kind, "server-save", false};
  return std::nullopt;
}

CommitResult RefusedWith(ServiceRefusal refusal, std::string reason) {
  CommitResult r;
  r.Outcome = kRefused;
  r.Reason = std::move(reason);
  r.Refusal = std::move(refusal);
  return r;
}

CommitResult ServiceUnavailable() {
  return RefusedWith(RetryableRefusal(servicelink::kServiceUnavailable), std::string(servicelink::kServiceUnavailable));
}

}  // namespace

std::optional<CommitResult> CommitHost::BeginLane(CommitRequest& req, const std::string& path,
                                                  std::string_view lane, std::string_view origin,
                                                  std::optional<Consultation>* out) {
  servicelink::ServiceLink* link = service ? service->Active() : nullptr;
  if (!link || !IsPageDocument(req.Name)) return std::nullopt;
  auto words = WordsFor(req, lane, origin);
  if (!words) return std::nullopt;
  if (link->unconfirmed().Has(path)) return RefusedWith(RetryableRefusal("unconfirmed"), "unconfirmed");
  if (req.OpID.empty()) req.OpID = served::RandomHexId(8);
  Consultation::Head head;
  head.op_id = req.OpID;
  head.op_handle = req.OpHandle;
  head.root = root_id_;
  head.base = base_dir_;
  head.name = req.Name;
  head.canonical_path = path;
  head.lane = words->lane;
  head.origin = req.ConsultOrigin.empty() ? words->origin : req.ConsultOrigin;
  out->emplace(*link, std::move(head));
  return std::nullopt;
}

base::Result<CommitResult> CommitHost::RunConsulted(CommitRequest& req, std::string_view lane,
                                                    std::string_view origin, const std::string& path) {
  std::optional<Consultation> c;
  if (auto finished = BeginLane(req, path, lane, origin, &c)) return *finished;
  if (!c) return RunLane(req, lane, origin, path);
  const LaneWords words = *WordsFor(req, lane, origin);

  bool existed = false;
  if (words.admit) {
    // What the writer sent goes before the service; the lane writes what
    // the service gives back.
    const bool replace = lane == "replace";
    const std::optional<std::string> last_read =
        lane == "save" && req.DataLossPrev ? std::optional<std::string>(req.DataLossPrev->str()) : std::nullopt;
    // The admitted bytes replace what was sent, so the page is moved out.
    auto answer = c->Admit(std::move(req.Bytes), last_read, req.Headers, replace && req.Edit, replace && req.Safety, false,
                           lane == "save" && req.Program);
    if (!answer) {
      c->End(answer.error());
      return ServiceUnavailable();
    }
    if (answer->decision == "refuse") {
      c->Abort("refused");
      ServiceRefusal refusal;
      refusal.Status = answer->status;
      refusal.Code = answer->code;
      if (!answer->body.IsNull()) refusal.Body = json::Write(answer->body, json::GoOptions()).value_or("");
      refusal.Headers = answer->headers;
      return RefusedWith(std::move(refusal), answer->code);
    }
    auto logical = DecodeBytesValue(std::move(*answer->logical));
    base::Result<std::string> file =
        logical ? DecodeBytesValue(std::move(*answer->file)) : base::Result<std::string>("");
    if (!logical || !file) {
      c->End(logical ? file.error() : logical.error());
      return ServiceUnavailable();
    }
    // The island read from the writer's bytes may not be the service's.
    if (req.Bytes != *logical) req.NewIsland = nullptr;
    req.Bytes = std::move(*logical);
    req.Text = true;
    req.Admitted = true;
  } else {
    existed = MtimeNs(path).has_value();
  }

  auto res = RunLane(req, lane, origin, path);
  if (!res) {
    c->SettleFailed(res.error(), words.sender);
    return res;
  }
  if (res->Outcome != kCommitted) {
    // Refused after admission for a reason of the lane's own; a version
    // that could not be kept ends it as failed.
    if (res->Reason == "backup-failed") c->End(NotKept());
    else c->Abort("refused");
    return res;
  }
  Consultation::SettleArgs s;
  s.outcome = std::string(kCommitted);
  s.sender = words.sender;
  if (words.admit) {
    s.logical = res->Content;
    s.file = res->HasFile ? res->File : served::SplitPage(res->Content).first;
    s.etag = res->Etag;
    if (lane == "save") {
      if (req.UserDrivenSet) s.user_driven = req.UserDriven;
      s.capture_id = req.CaptureID;
      if (!req.SaveID.empty()) s.save_id = req.SaveID;
    }
  } else {
    s.logical = req.Bytes;
    s.file = res->Stored;
    if (lane == "create") s.etag = res->Etag;
    else s.explicit_create = !existed;
  }
  // A settle that fails leaves the write in place and the page unconfirmed:
  // its next write is held back until the service reconciles it.
  if (auto st = c->Settle(std::move(s)); !st && log) log(fmt::format("settle {}: {}", req.Name, st.error().message()));
  return res;
}

}  // namespace fernwick::commits
