#include "core/served/commits/consultation.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/lineage.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::commits {
namespace {

base::Error Unavailable() {
  return base::Error(std::string(servicelink::kServiceUnavailable), servicelink::kServiceUnavailable);
}

bool LowerHex16(std::string_view s) { return base::IsLowerHex(s, 16); }

json::Value OptText(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

json::Value PageStateValue(const served::PageState& s) {
  json::Object o;
  o.Set("v", s.V);
  o.Set("rev", s.Rev);
  o.Set("tag", s.Tag);
  if (!s.Generation.empty()) o.Set("generation", s.Generation);
  if (s.Prev) {
    json::Object p;
    if (!s.Prev->Rev.empty()) p.Set("rev", s.Prev->Rev);
    if (!s.Prev->Tag.empty()) p.Set("tag", s.Prev->Tag);
    if (!s.Prev->Generation.empty()) p.Set("generation", s.Prev->Generation);
    o.Set("prev", json::Value(std::move(p)));
  }
  return json::Value(std::move(o));
}

}  // namespace

base::Result<ServiceAnswer> DecodeServiceAnswer(const json::Value& v) { return DecodeServiceAnswer(json::Value(v)); }

base::Result<ServiceAnswer> DecodeServiceAnswer(json::Value&& v) {
  if (!v.IsObject()) return base::Fail(Unavailable());
  ServiceAnswer a;
  bool bad = false;
  auto text = [&](const char* key, std::string* out) {
    const json::Value* f = v.Find(key);
    if (!f || f->IsNull()) return;
    if (!f->IsString()) bad = true;
    else *out = f->string();
  };
  auto opt_text = [&](const char* key, std::optional<std::string>* out) {
    const json::Value* f = v.Find(key);
    if (!f || f->IsNull()) return;
    if (!f->IsString()) bad = true;
    else *out = f->string();
  };
  // Bytes values (whole pages) are moved out of the answer, not copied.
  auto bytes = [&](const char* key, std::optional<json::Value>* out) {
    json::Value* f = v.Find(key);
    if (!f || f->IsNull()) return;
    if (!f->IsObject()) bad = true;
    else *out = std::move(*f);
  };
  if (const json::Value* f = v.Find("pending"); f && !f->IsNull()) {
    if (!f->IsBool()) bad = true;
    else a.pending = f->bool_value();
  }
  if (const json::Value* f = v.Find("artifacts"); f && !f->IsNull()) {
    if (!f->IsArray()) bad = true;
    else
      for (const json::Value& e : f->array()) {
        if (!e.IsObject()) bad = true;
        a.artifacts.push_back(e);
      }
  }
  text("decision", &a.decision);
  bytes("logical", &a.logical);
  bytes("file", &a.file);
  opt_text("reservation", &a.reservation);
  if (const json::Value* f = v.Find("status"); f && !f->IsNull()) {
    auto n = f->AsInt();
    if (!n || *n < INT32_MIN || *n > INT32_MAX) bad = true;
    else a.status = static_cast<int>(*n);
  }
  text("code", &a.code);
  if (const json::Value* f = v.Find("body")) a.body = *f;
  if (const json::Value* f = v.Find("headers"); f && !f->IsNull()) {
    if (!f->IsObject()) bad = true;
    else
      for (const json::Member& m : f->object()) {
        if (!m.value.IsString()) bad = true;
        else a.headers.emplace_back(m.key, m.value.string());
      }
  }
  if (const json::Value* f = v.Find("ok"); f && !f->IsNull()) {
    if (!f->IsBool()) bad = true;
    else a.ok = f->bool_value();
  }
  text("error", &a.error);
  text("kind", &a.kind);
  if (const json::Value* f = v.Find("revision")) a.revision = *f;
  opt_text("captureId", &a.captureId);
  text("reason", &a.reason);
  text("action", &a.action);
  opt_text("holdId", &a.holdId);
  if (bad) return base::Fail(Unavailable());
  return a;
}

json::Value BytesValue(std::string_view bytes) {
  json::Object o;
  if (base::ValidUTF8(bytes) && bytes.find('\0') == std::string_view::npos) {
    o.Set("encoding", "utf8");
    o.Set("data", bytes);
  } else {
    o.Set("encoding", "base64");
    o.Set("data", base::Base64Encode(bytes));
  }
  return json::Value(std::move(o));
}

json::Value MovedBytesValue(std::string bytes, std::optional<bool> utf8) {
  const bool text = utf8 ? *utf8 : base::ValidUTF8(bytes);
  if (text && bytes.find('\0') == std::string::npos) return TextValue(std::move(bytes));
  return BytesValue(bytes);
}

json::Value TextValue(std::string text) {
  json::Object o;
  o.Set("encoding", "utf8");
  o.Set("data", std::move(text));
  return json::Value(std::move(o));
}

base::Result<std::string> DecodeBytesValue(const json::Value& v) { return DecodeBytesValue(json::Value(v)); }

base::Result<std::string> DecodeBytesValue(json::Value&& v) {
  const std::string encoding(v["encoding"].StringOr(""));
  std::string data;
  if (json::Value* d = v.Find("data"); d && d->IsString()) data = std::move(d->string());
  if (encoding == "utf8") return data;
  if (encoding == "base64") {
    auto raw = base::Base64Decode(data);
    if (!raw) return base::Fail("bytes are not valid base64: " + raw.error().message());
    return std::move(*raw);
  }
  return base::Fail("unknown byte encoding: " + encoding);
}

base::Result<json::Value> IdentityValue(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return json::Value();
    return base::FailErrno(fmt::format("commits: stat {}", path), errno);
  }
  const int64_t ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  json::Object i;
  i.Set("dev", std::to_string(st.st_dev));
  i.Set("ino", std::to_string(st.st_ino));
  i.Set("size", static_cast<int64_t>(st.st_size));
  i.Set("mtimeNs", std::to_string(ns));
  return json::Value(std::move(i));
}

base::Result<json::Value> DocumentSnapshot(const std::string& base, const std::string& name,
                                           const std::string& path) {
  std::optional<std::string> file = TRY(ReadBytes(path));
  json::Object o;
  if (!file) {
    o.Set("exists", false);
    for (const char* k : {"checksum", "bytes", "fileSha256", "identity", "logical", "sidecar"}) o.Set(k, json::Value());
    return json::Value(std::move(o));
  }
  // One digest of the bytes gives both: the checksum is its first hex digits.
  std::string sha = base::Sha256Hex(*file);
  const bool text = base::ValidUTF8(*file);
  o.Set("exists", true);
  o.Set("checksum", sha.substr(0, specwire::kEtagLength));
  std::optional<std::string> logical;
  if (IsPageDocument(name) && text) logical = TRY(served::LogicalDocument(base, name, *file));
  o.Set("bytes", MovedBytesValue(std::move(*file), text));
  o.Set("fileSha256", std::move(sha));
  o.Set("identity", TRY(IdentityValue(path)));
  if (logical) {
    o.Set("logical", TextValue(std::move(*logical)));
    auto stored = TRY(served::ReadStored(base, name));
    o.Set("sidecar", stored ? PageStateValue(*stored) : json::Value());
  } else {
    o.Set("logical", json::Value());
    o.Set("sidecar", json::Value());
  }
  return json::Value(std::move(o));
}

std::string AbortReason(const base::Error& e) {
  if (servicelink::ServiceEpochOf(e)) return "epoch";
  if (servicelink::IsServiceUnavailable(e)) return "deadline";
  return "failed";
}

ServiceRefusal RetryableRefusal(std::string_view code) {
  ServiceRefusal r;
  r.Status = 503;
  r.Code = std::string(code);
  json::Object body;
  body.Set("reason", code);
  body.Set("retryable", true);
  r.Body = json::Write(json::Value(std::move(body)), json::GoOptions()).value_or("{}");
  r.Headers.emplace_back("Retry-After", "1");
  return r;
}

Consultation::Consultation(servicelink::ServiceLink& link, Head head)
    : link_(link), head_(std::move(head)), id_(served::RandomHexId(16)) {}

json::Object Consultation::Request(json::Object&& rest) const {
  json::Object o;
  o.Reserve(8 + rest.size());
  o.Set("consultId", id_);
  o.Set("opId", head_.op_id);
  o.Set("opHandle", OptText(head_.op_handle));
  o.Set("root", head_.root);
  o.Set("name", head_.name);
  o.Set("canonicalPath", head_.canonical_path);
  o.Set("lane", head_.lane);
  o.Set("origin", head_.origin);
  for (size_t i = 0; i < rest.size(); ++i) o.Set(rest.members()[i].key, std::move(rest.ValueAt(i)));
  return o;
}

base::Result<ServiceAnswer> Consultation::Call(std::string_view route, json::Object rest) {
  json::Value raw;
  TRY(link_.Consult(route, json::Value(Request(std::move(rest))), &raw, &wire_));
  ServiceAnswer answer = TRY(DecodeServiceAnswer(std::move(raw)));
  for (int batches = 0; answer.pending; ++batches) {
    if (batches >= kArtifactBatches)
      return base::Failf("{}: more than {} artifact batches", route, kArtifactBatches);
    json::Value receipts = json::Value::MakeArray();
    for (const json::Value& a : answer.artifacts) {
      receipts.Append(WriteArtifact(std::string(a["artifactId"].StringOr("")), std::string(a["type"].StringOr("")),
                                    std::string(a["root"].StringOr("")), std::string(a["name"].StringOr("")),
                                    a["logical"]));
    }
    json::Object report;
    report.Set("consultId", id_);
    report.Set("receipts", std::move(receipts));
    raw = json::Value();
    TRY(link_.Consult("/v1/artifacts-written", json::Value(std::move(report)), &raw, &wire_));
    answer = TRY(DecodeServiceAnswer(std::move(raw)));
  }
  return answer;
}

json::Value Consultation::WriteArtifact(const std::string& artifact_id, const std::string& type,
                                        const std::string& root, const std::string& name,
                                        const json::Value& logical) {
  json::Value root_v, name_v, version, sha, error;
  auto receipt = [&] {
    json::Object o;
    o.Set("artifactId", artifact_id);
    o.Set("type", type);
    o.Set("root", root_v);
    o.Set("name", name_v);
    o.Set("version", version);
    o.Set("sha256", sha);
    o.Set("error", error);
    return json::Value(std::move(o));
  };
  if (!LowerHex16(artifact_id)) {
    error = "invalid artifactId";
    return receipt();
  }
  auto bytes = DecodeBytesValue(logical);
  if (!bytes) {
    error = bytes.error().message();
    return receipt();
  }
  if (type == "recovered-copy") {
    root_v = root;
    name_v = name;
    const std::optional<std::string> dir = link_.RootDir(root);
    if (!dir) {
      error = "unknown root";
      return receipt();
    }
    auto kept = served::PublishRecoveredCopy(*dir, name, *bytes);
    if (!kept) {
      error = kept.error().message();
      return receipt();
    }
    version = kept->Filename;
  } else if (type == "safety-version") {
    // A consultation without a document (a structure operation) has no
    // page to keep a version of.
    if (head_.name.empty()) {
      error = "backup-failed";
      return receipt();
    }
    auto kept = served::CreateBackup(head_.base, served::BackupSiteName(head_.name), *bytes);
    if (!kept) {
      error = "backup-failed";
      return receipt();
    }
    version = kept->Filename;
  } else {
    error = "unknown artifact type";
    return receipt();
  }
  sha = base::Sha256Hex(*bytes);
  return receipt();
}

base::Result<ServiceAnswer> Consultation::Admit(std::string incoming, const std::optional<std::string>& last_read,
                                                const std::map<std::string, std::string>& headers, bool edit,
                                                bool safety, bool explicit_create, bool recover) {
  json::Value current = TRY(DocumentSnapshot(head_.base, head_.name, head_.canonical_path));
  json::Object h;
  for (const char* k : {"if-match", "blockeditor-conversion", "blockeditor-write", "blockeditor-format", "persistent"}) {
    auto it = headers.find(k);
    h.Set(k, it == headers.end() ? json::Value() : json::Value(it->second));
  }
  json::Value versions = json::Value::MakeArray();
  for (LineageVersion& v : RebaseVersions(head_.base, head_.name, incoming)) {
    json::Object o;
    o.Set("name", std::move(v.name));
    o.Set("bytes", BytesValue(v.bytes));
    versions.Append(json::Value(std::move(o)));
  }
  json::Object rest;
  rest.Set("current", std::move(current));
  rest.Set("incoming", MovedBytesValue(std::move(incoming)));
  rest.Set("versions", std::move(versions));
  rest.Set("dataLossPrev", last_read ? TextValue(*last_read) : json::Value());
  rest.Set("headers", json::Value(std::move(h)));
  rest.Set("edit", edit);
  rest.Set("safety", safety);
  rest.Set("explicitCreate", explicit_create);
  rest.Set("recover", recover);
  ServiceAnswer a = TRY(Call("/v1/admit", std::move(rest)));
  if (a.decision == "refuse") {
    if (a.status >= 400 && a.status <= 599 && !a.code.empty()) return a;
    return base::Failf("admit: refusal with status {} and code \"{}\"", a.status, a.code);
  }
  if (a.decision == "proceed") {
    if (!a.logical || !a.file) return base::Fail("admit: proceed without logical and file");
    reservation_ = a.reservation;
    return a;
  }
  return base::Failf("admit: unknown decision \"{}\"", a.decision);
}

base::Status Consultation::Settle(SettleArgs s) {
  const bool landed = s.outcome == kCommitted || s.outcome == kIndeterminate;
  json::Value identity;
  if (landed) {
    if (auto id = IdentityValue(head_.canonical_path)) identity = std::move(*id);
  }
  json::Object rest;
  rest.Set("reservation", OptText(reservation_));
  rest.Set("outcome", s.outcome);
  rest.Set("logical", s.logical ? TextValue(std::move(*s.logical)) : json::Value());
  rest.Set("file", s.file ? TextValue(std::move(*s.file)) : json::Value());
  rest.Set("etag", OptText(s.etag));
  rest.Set("sender", s.sender);
  rest.Set("userDriven", s.user_driven ? json::Value(*s.user_driven) : json::Value());
  rest.Set("explicitCreate", s.explicit_create);
  rest.Set("captureId", OptText(s.capture_id));
  rest.Set("saveId", OptText(s.save_id));
  rest.Set("identity", std::move(identity));
  auto answer = Call("/v1/settle", std::move(rest));
  base::Status st = base::Ok();
  if (!answer) st = base::Fail(answer.error());
  else if (!answer->ok.value_or(false)) st = base::Fail("settle: " + answer->error);
  if (st) return st;
  if (landed) {
    link_.MarkUnconfirmed(head_.canonical_path, head_.root, head_.name);
    Abort("settle-failed");
  } else {
    Abort("failed");
  }
  return st;
}

void Consultation::SettleFailed(const base::Error& e, const std::string& sender) {
  SettleArgs a;
  a.outcome = ErrorCode(e).empty() ? std::string("failed") : std::string(kIndeterminate);
  a.sender = sender;
  (void)Settle(std::move(a));
}

base::Result<ServiceAnswer> Consultation::RenderCheckpoint(const std::string& room_identity,
                                                           std::string_view generation, const json::Value& snapshot) {
  json::Object rest;
  rest.Set("roomIdentity", room_identity);
  json::Value gen;
  if (!generation.empty()) {
    auto parsed = json::Read(generation);
    if (!parsed) return base::Fail("render-checkpoint: generation is not JSON: " + parsed.error().message());
    gen = std::move(*parsed);
  }
  rest.Set("generation", std::move(gen));
  rest.Set("current", snapshot);
  ServiceAnswer a = TRY(Call("/v1/render-checkpoint", std::move(rest)));
  if (a.kind == "render") {
    if (!a.logical) return base::Fail("render-checkpoint: render without logical");
    return a;
  }
  if (a.kind == "clean" || a.kind == "current" || a.kind == "refused") return a;
  return base::Failf("render-checkpoint: unknown kind \"{}\"", a.kind);
}

base::Result<ServiceAnswer> Consultation::Observe(const std::string& event, const json::Value& snapshot) {
  json::Object rest;
  rest.Set("event", event);
  rest.Set("current", snapshot);
  ServiceAnswer a = TRY(Call("/v1/observe", std::move(rest)));
  if (a.action == "none") return a;
  if (a.action == "rebase") {
    if (!a.logical) return base::Fail("observe: rebase without logical");
    return a;
  }
  return base::Failf("observe: unknown action \"{}\"", a.action);
}

void Consultation::End(const base::Error& e) { Abort(AbortReason(e)); }

void Consultation::Abort(const std::string& reason) {
  json::Object body;
  body.Set("consultId", id_);
  body.Set("reason", reason);
  link_.AbortWith(std::move(body), reason);
}

}  // namespace fernwick::commits
