// POST /_/recalc/{token}: an open tab that was asked to recalculate a data
// write says it will not ("busy") or could not ("error"). The note is one
// JSON object {id, etag, status} within the body's first 4096 bytes; the
// content type is not looked at (tabs send it as plain text).
#include "core/pages/data/data.h"

#include "core/pages/site/answers.h"
#include "lib/json/reader.h"

namespace fernwick::server::data {
namespace {

constexpr size_t kMaxNoteBytes = 4096;

// The note's fields; false when the body holds no readable note.
bool ReadNote(http::Request& r, std::string* id, std::string* etag, std::string* status) {
  std::string body(kMaxNoteBytes, '\0');
  size_t got = 0;
  while (got < body.size()) {
    auto n = r.body().Read(body.data() + got, body.size() - got);
    if (!n) {
      if (n.error().Is(base::kEOF)) break;
      return false;
    }
    if (*n == 0) break;
    got += *n;
  }
  body.resize(got);
  auto v = json::ReadPrefix(body);
  if (!v || !(v->IsObject() || v->IsNull())) return false;
  for (auto [key, out] : {std::pair{"id", id}, std::pair{"etag", etag}, std::pair{"status", status}}) {
    const json::Value* f = v->Find(key);
    if (!f || f->IsNull()) continue;
    if (!f->IsString()) return false;
    *out = f->string();
  }
  return true;
}

}  // namespace

void Data::HandleRecalcNote(http::ResponseWriter& w, http::Request& r) {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  std::string id, etag, status;
  if (!ReadNote(r, &id, &etag, &status)) return WriteError(w, 400, "invalid note");
  if (!recalc_table_->Note(doc->Path(), id, etag, status)) return WriteError(w, 404, "no write is waiting");
  w.WriteHeader(204);
}

}  // namespace fernwick::server::data
