#include "core/trust/tiers/records.h"

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::tier {
namespace {

std::string Compact(const json::Value& v) {
  auto text = json::Write(v);
  return text ? *text : std::string("{}");
}

base::Result<json::Value> ReadObject(std::string_view text) {
  json::Value v = TRY(json::Read(text));
  if (!v.IsObject()) return base::Fail("tier: a record is not a JSON object", base::kInvalid);
  return v;
}

base::Status Text(const json::Value& v, std::string_view key, std::string* out) {
  const json::Value* m = v.Find(key);
  if (!m || m->IsNull()) return base::Ok();
  *out = std::string(TRY(m->AsString()));
  return base::Ok();
}

base::Status Flag(const json::Value& v, std::string_view key, bool* out) {
  const json::Value* m = v.Find(key);
  if (!m || m->IsNull()) return base::Ok();
  *out = TRY(m->AsBool());
  return base::Ok();
}

base::Status Int(const json::Value& v, std::string_view key, int64_t* out) {
  const json::Value* m = v.Find(key);
  if (!m || m->IsNull()) return base::Ok();
  *out = TRY(m->AsInt());
  return base::Ok();
}

base::Status Texts(const json::Value& v, std::string_view key, std::vector<std::string>* out) {
  const json::Value* m = v.Find(key);
  if (!m || m->IsNull()) return base::Ok();
  for (const json::Value& e : *TRY(m->AsArray())) out->emplace_back(TRY(e.AsString()));
  return base::Ok();
}

json::Value TextList(const std::vector<std::string>& items) {
  json::Value list = json::Value::MakeArray();
  for (const auto& s : items) list.Append(s);
  return list;
}

}  // namespace

std::string EncodeCode(const CodeRecord& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("how", r.how).Set("at", r.at);
  return Compact(v);
}

std::string EncodeMine(const MineRecord& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("path", r.path).Set("how", r.how);
  if (r.marked) v.Set("marked", true);
  if (!r.codes.empty()) v.Set("codes", TextList(r.codes));
  v.Set("at", r.at);
  return Compact(v);
}

std::string EncodeSeen(const SeenRecord& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("path", r.path);
  if (r.downloaded) v.Set("downloaded", true);
  if (r.developer) v.Set("developer", true);
  if (r.broken_signature) v.Set("brokenSignature", true);
  v.Set("at", r.at);
  return Compact(v);
}

std::string EncodeAnswer(const AnswerRecord& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("path", r.path);
  if (!r.display.empty()) v.Set("display", r.display);
  if (!r.code.empty()) v.Set("code", r.code);
  if (r.denied) v.Set("denied", true);
  v.Set("at", r.at);
  return Compact(v);
}

std::string EncodeUpgrade(const Upgrade& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("at", base::FormatRFC3339Nano(r.at, base::LocalOffsetSeconds(r.at)));
  v.Set("folders", TextList(r.folders));
  return Compact(v);
}

base::Result<MineRecord> DecodeMine(std::string_view text) {
  json::Value v = TRY(ReadObject(text));
  MineRecord r;
  TRY(Text(v, "path", &r.path));
  TRY(Text(v, "how", &r.how));
  TRY(Flag(v, "marked", &r.marked));
  TRY(Texts(v, "codes", &r.codes));
  TRY(Int(v, "at", &r.at));
  return r;
}

base::Result<SeenRecord> DecodeSeen(std::string_view text) {
  json::Value v = TRY(ReadObject(text));
  SeenRecord r;
  TRY(Text(v, "path", &r.path));
  TRY(Flag(v, "downloaded", &r.downloaded));
  TRY(Flag(v, "developer", &r.developer));
  TRY(Flag(v, "brokenSignature", &r.broken_signature));
  TRY(Int(v, "at", &r.at));
  return r;
}

base::Result<AnswerRecord> DecodeAnswer(std::string_view text) {
  json::Value v = TRY(ReadObject(text));
  AnswerRecord r;
  TRY(Text(v, "path", &r.path));
  TRY(Text(v, "display", &r.display));
  TRY(Text(v, "code", &r.code));
  TRY(Flag(v, "denied", &r.denied));
  TRY(Int(v, "at", &r.at));
  return r;
}

base::Result<Upgrade> DecodeUpgrade(std::string_view text) {
  json::Value v = TRY(ReadObject(text));
  Upgrade r;
  std::string at;
  TRY(Text(v, "at", &at));
  r.at = TRY(base::ParseRFC3339(at));
  TRY(Texts(v, "folders", &r.folders));
  return r;
}

}  // namespace fernwick::tier
