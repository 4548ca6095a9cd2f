#include "core/served/service_link/sync_report.h"

namespace fernwick::servicelink {

base::Status FromJson(const json::Value& v, SyncProgress* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncProgress", o);
  f("phase", &out->phase)("done", &out->done)("total", &out->total)("bytesDone", &out->bytesDone)(
      "bytesTotal", &out->bytesTotal);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncRemovalHeld* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncRemovalHeld", o);
  f("files", &out->files)("paths", &out->paths);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncSessionReport* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncSessionReport", o);
  f("sessionId", &out->sessionId)("rootId", &out->rootId)("accountId", &out->accountId)("status", &out->status)(
      "running", &out->running)("paused", &out->paused)("pendingCount", &out->pendingCount)(
      "conflicts", &out->conflicts)("blocked", &out->blocked)("blockedBy", &out->blockedBy)(
      "lastSyncAt", &out->lastSyncAt)("lastError", &out->lastError)("progress", &out->progress)(
      "removalHeld", &out->removalHeld)("record", &out->record);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncEvent* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncEvent", o);
  f("id", &out->id)("sessionId", &out->sessionId)("rootId", &out->rootId)("at", &out->at)("action", &out->action)(
      "file", &out->file)("type", &out->type);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncReport* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncReport", o);
  f("seq", &out->seq)("sessions", &out->sessions)("keyRefused", &out->keyRefused)("accounts", &out->accounts)(
      "events", &out->events);
  return f.Finish();
}

}  // namespace fernwick::servicelink
