#include "core/agents/helpers/records.h"

#include <cmath>
#include <limits>
#include <map>

#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/json/number_text.h"
#include "lib/json/token_reader.h"

namespace fernwick::helper {

namespace {

using Fields = std::map<std::string, std::string_view, std::less<>>;

base::Error Bad(std::string text) { return base::Error(std::move(text), base::kInvalid); }

// The top-level members of one JSON object with their raw values.
base::Result<Fields> RecordFields(std::string_view bytes, std::string_view what_not_object) {
  json::TokenReader tr(bytes);
  auto first = tr.Next();
  if (!first) return base::Fail(Bad("invalid JSON record: " + first.error().message()));
  if (first->kind != json::TokenKind::kBeginObject) return base::Fail(Bad(std::string(what_not_object)));
  Fields fields;
  while (tr.More()) {
    auto key = tr.Next();
    if (!key) return base::Fail(Bad("invalid JSON record: " + key.error().message()));
    if (key->kind != json::TokenKind::kKey) return base::Fail(Bad("protocol record contains a non-string key"));
    if (fields.contains(key->text)) return base::Fail(Bad(fmt::format("duplicate top-level key {:?}", key->text)));
    auto value = tr.NextRaw();
    if (!value) return base::Fail(Bad(fmt::format("invalid value for {:?}: {}", key->text, value.error().message())));
    fields.emplace(key->text, *value);
  }
  auto close = tr.Next();
  if (!close) return base::Fail(Bad("invalid JSON record: " + close.error().message()));
  if (tr.More()) {
    auto extra = tr.NextRaw();
    if (extra) return base::Fail(Bad("protocol line contains more than one JSON value"));
    return base::Fail(Bad("invalid JSON record: " + extra.error().message()));
  }
  return fields;
}

// The string value of key: "%s is required" / "%s must be a string".
base::Result<std::string> RequiredString(const Fields& f, std::string_view key) {
  auto it = f.find(key);
  if (it == f.end()) return base::Fail(Bad(fmt::format("{} is required", key)));
  json::TokenReader tr(it->second);
  auto t = tr.Next();
  if (!t || t->kind != json::TokenKind::kString) return base::Fail(Bad(fmt::format("{} must be a string", key)));
  return t->text;
}

base::Status NonnegativeNumber(std::string_view raw, std::string_view name) {
  json::TokenReader tr(raw);
  auto t = tr.Next();
  if (!t || t->kind != json::TokenKind::kNumber) return base::Fail(Bad(fmt::format("{} must be a number", name)));
  double d = json::NumberTextToDouble(t->text);
  if (!std::isfinite(d) || d < 0) return base::Fail(Bad(fmt::format("{} must be a nonnegative finite number", name)));
  return base::Ok();
}

base::Status ValidateProgress(std::string_view raw) {
  auto f = RecordFields(raw, "protocol record must be a JSON object");
  if (!f) return base::Fail(Bad("status.progress must be an object: " + f.error().message()));
  auto completed = f->find("completed");
  if (completed == f->end()) return base::Fail(Bad("status.progress.completed is required"));
  TRY(NonnegativeNumber(completed->second, "status.progress.completed"));
  if (auto total = f->find("total"); total != f->end() && base::TrimSpace(total->second) != "null") {
    TRY(NonnegativeNumber(total->second, "status.progress.total"));
  }
  if (auto unit = f->find("unit"); unit != f->end()) {
    json::TokenReader tr(unit->second);
    auto t = tr.Next();
    if (!t || t->kind != json::TokenKind::kString) return base::Fail(Bad("status.progress.unit must be a string"));
    if (t->text.size() > kMaxUnit) {
      return base::Fail(Bad(fmt::format("status.progress.unit is {} bytes, limit is {}", t->text.size(), kMaxUnit)));
    }
  }
  return base::Ok();
}

base::Status Limit(size_t size, size_t limit, std::string_view what) {
  if (size > limit) return base::Fail(Bad(fmt::format("{} is {} bytes, limit is {}", what, size, limit)));
  return base::Ok();
}

}  // namespace

base::Result<ProtocolRecord> ParseRecord(std::string_view line) {
  if (!base::ValidUTF8(line)) return base::Fail(Bad("record is not valid UTF-8"));
  if (line.empty()) return base::Fail(Bad("blank protocol record"));
  Fields f = TRY(RecordFields(line, "protocol record must be a JSON object"));
  ProtocolRecord r;
  r.type = TRY(RequiredString(f, "type"));
  if (r.type == "error") {
    TRY(Limit(line.size(), kMaxRecord, "error record"));
    r.code = TRY(RequiredString(f, "code"));
    if (r.code.empty()) return base::Fail(Bad("error.code must not be empty"));
    TRY(Limit(r.code.size(), kMaxCode, "error.code"));
    r.message = TRY(RequiredString(f, "message"));
    if (r.message.empty()) return base::Fail(Bad("error.message must not be empty"));
    TRY(Limit(r.message.size(), kMaxText, "error.message"));
    if (auto d = f.find("details"); d != f.end()) r.details = std::string(d->second);
  } else if (r.type == "result") {
    auto v = f.find("value");
    if (v == f.end()) return base::Fail(Bad("result.value is required"));
    TRY(Limit(line.size(), kMaxRecord, "result record"));
    r.value = std::string(v->second);
  } else if (r.type == "status") {
    TRY(Limit(line.size(), kMaxStatusRecord, "status record"));
    r.text = TRY(RequiredString(f, "text"));
    TRY(Limit(r.text.size(), kMaxText, "status.text"));
    if (auto p = f.find("progress"); p != f.end()) {
      TRY(ValidateProgress(p->second));
      r.progress = std::string(p->second);
    }
  } else {
    return base::Fail(Bad(fmt::format("unknown record type {:?}", r.type)));
  }
  return r;
}

base::Result<ProtocolRecord> ReadRecord(LineReader& lines, size_t limit) {
  std::string line = TRY(lines.Record(limit));
  return ParseRecord(line);
}

ReadResult ReadStructuredOutput(ByteSource& out, const std::function<void(Event)>& emit,
                                const std::function<void(Event)>& stop) {
  LineReader lines(out);
  std::optional<Event> held;
  for (;;) {
    auto rec = ReadRecord(lines, kMaxRecord);
    if (!rec) {
      const base::Error& err = rec.error();
      if (err.code() == kEOF) return {std::move(held), true};
      std::string details = err.code() == kRecordTooLarge ? LimitDetails("record", kMaxRecord)
                                                          : FailureDetails("record", err.message());
      stop(HostError("invalid helper output: " + err.message(), kBadOutput, std::move(details)));
      return {};
    }
    if (held) {
      stop(HostError("helper wrote a record after its terminal record", kBadOutput,
                     FailureDetails("record", rec->type)));
      return {};
    }
    Event e;
    e.kind = rec->type;
    if (rec->type == "status") {
      e.text = std::move(rec->text);
      e.progress = std::move(rec->progress);
      emit(std::move(e));
      continue;
    }
    if (rec->type == "result") {
      e.value = std::move(rec->value);
    } else {
      e.source = "application";
      e.text = std::move(rec->message);
      e.code = std::move(rec->code);
      e.details = std::move(rec->details);
    }
    held = std::move(e);
  }
}

}  // namespace fernwick::helper
