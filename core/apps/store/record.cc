#include "core/apps/store/record.h"

#include <algorithm>

#include "core/apps/store/bytes_field.h"
#include "lib/base/encoding.h"
#include "lib/json/encode.h"

namespace fernwick::pageapps {

namespace {

base::Status DecodeCodeFields(const json::Value& v, CodeState* c, const json::DecodeOptions& o) {
  json::Fields f(v, "CodeState", o);
  f("accepted", &c->accepted)("pending", &c->pending)("reach", &c->reach)("edited", &c->edited)("ran", &c->ran);
  return f.Finish();
}

base::Status DecodeRecordFields(const json::Value& v, Record* r, const json::DecodeOptions& o) {
  json::Fields f(v, "Record", o);
  f("id", &r->id)("name", &r->name)("documentPath", &r->document_path)("documentId", &r->document_id);
  f("launcherPath", &r->launcher_path)("bundleId", &r->bundle_id)("cdhash", &r->cdhash);
  f("installedAt", &r->installed_at);
  DecodeBytesField(f, "bookmark", &r->bookmark);
  DecodeBytesField(f, "folderBookmark", &r->folder_bookmark);
  f("address", &r->address)("owner", &r->owner)("claimed", &r->claimed)("mark", &r->mark);
  f("code", &r->code)("loader", &r->loader)("windowless", &r->windowless)("serviceName", &r->service_name);
  f("provides", &r->provides);
  return f.Finish();
}

}  // namespace

Record::Record() = default;
Record::Record(const Record&) = default;
Record::Record(Record&&) noexcept = default;
Record& Record::operator=(const Record&) = default;
Record& Record::operator=(Record&&) noexcept = default;
Record::~Record() = default;
bool Record::operator==(const Record&) const = default;

void CodeState::Accept(const std::string& id) {
  if (id.empty()) return;
  std::erase(accepted, id);
  accepted.push_back(id);
  if (accepted.size() > kMaxAccepted) accepted.erase(accepted.begin(), accepted.end() - kMaxAccepted);
}

std::string CodeState::Current() const {
  if (!pending.empty()) return pending;
  return accepted.empty() ? "" : accepted.back();
}

bool CodeState::IsAccepted(const std::string& id) const {
  return std::find(accepted.begin(), accepted.end(), id) != accepted.end();
}

base::Status FromJson(const json::Value& v, CodeState* c, const json::DecodeOptions& o) {
  c->extra = TRY(jsonkeep::SplitValue(v, c, DecodeCodeFields, o));
  return base::Ok();
}

json::Value ToJson(const CodeState& c) {
  json::Record r;
  r("accepted", c.accepted, json::kOmitEmpty)("pending", c.pending, json::kOmitEmpty);
  r("reach", c.reach, json::kOmitEmpty)("edited", c.edited, json::kOmitEmpty)("ran", c.ran, json::kOmitEmpty);
  return jsonkeep::JoinValue(r.Take(), c.extra, DecodeCodeFields);
}

base::Status FromJson(const json::Value& v, Record* r, const json::DecodeOptions& o) {
  r->extra = TRY(jsonkeep::SplitValue(v, r, DecodeRecordFields, o));
  return base::Ok();
}

json::Value ToJson(const Record& r) {
  json::Record o;
  o("id", r.id)("name", r.name)("documentPath", r.document_path)("documentId", r.document_id, json::kOmitEmpty);
  o("launcherPath", r.launcher_path)("bundleId", r.bundle_id, json::kOmitEmpty)("cdhash", r.cdhash, json::kOmitEmpty);
  o("installedAt", r.installed_at);
  if (!r.bookmark.empty()) o("bookmark", base::Base64Encode(r.bookmark));
  if (!r.folder_bookmark.empty()) o("folderBookmark", base::Base64Encode(r.folder_bookmark));
  o("address", r.address, json::kOmitEmpty)("owner", r.owner)("claimed", r.claimed, json::kOmitEmpty);
  o("mark", r.mark, json::kOmitEmpty)("code", r.code)("loader", r.loader, json::kOmitEmpty);
  o("windowless", r.windowless, json::kOmitEmpty)("serviceName", r.service_name, json::kOmitEmpty);
  if (r.provides && !json::IsEmpty(*r.provides)) o.Raw("provides", *r.provides);
  return jsonkeep::JoinValue(o.Take(), r.extra, DecodeRecordFields);
}

CodeState::CodeState() noexcept = default;
CodeState::CodeState(const CodeState&) = default;
CodeState::CodeState(CodeState&&) noexcept = default;
CodeState& CodeState::operator=(const CodeState&) = default;
CodeState& CodeState::operator=(CodeState&&) noexcept = default;
CodeState::~CodeState() = default;
bool CodeState::operator==(const CodeState&) const = default;

}  // namespace fernwick::pageapps
