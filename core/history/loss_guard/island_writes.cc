#include "core/history/loss_guard/island_writes.h"

#include <bit>

#include "lib/json/writer.h"

namespace fernwick::dataguard {

using dataapi::Value;

const std::vector<TextPiece>* ListPieces::Find(const Value* list) const {
  auto it = lists_.find(list);
  return it == lists_.end() ? nullptr : &it->second;
}

void ListPieces::Add(const Value* list, std::vector<TextPiece> pieces) {
  bytes_ += pieces.size() * sizeof(TextPiece) + sizeof(void*) * 4;
  lists_[list] = std::move(pieces);
}

bool SameWritten(const Value& a, const Value& b) {
  if (&a == &b || a.SharesWith(b)) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kMissing:
      return true;
    case Value::Kind::kBool:
      return a.flag() == b.flag();
    case Value::Kind::kNumber:
      return std::bit_cast<uint64_t>(a.number().value) == std::bit_cast<uint64_t>(b.number().value) &&
             a.number().text == b.number().text;
    case Value::Kind::kText:
      return a.text() == b.text();
    case Value::Kind::kList: {
      const auto& x = a.list();
      const auto& y = b.list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!SameWritten(x[i], y[i])) return false;
      }
      return true;
    }
    case Value::Kind::kObject: {
      const auto& x = a.object().Members();
      const auto& y = b.object().Members();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !SameWritten(x[i].value, y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// MarshalTo(out, v, escape_html=true), with the lists inside v reusing r;
// old is v's counterpart in r.old (null: none).
base::Status WriteData(std::string* out, const Value& v, const Value* old, const Reuse& r) {
  if (v.IsList()) {
    return WriteListReusing(out, v, old, r,
                            [&](const Value& e, const Value* o) { return WriteData(out, e, o, r); });
  }
  if (!v.IsObject()) return dataapi::MarshalTo(out, v, /*escape_html=*/true);
  const dataapi::Object& o = v.object();
  const dataapi::Object* old_object = old != nullptr && old->IsObject() ? &old->object() : nullptr;
  out->push_back('{');
  bool first = true;
  for (size_t i : o.InOrder()) {
    const dataapi::Member& m = o.Members()[i];
    if (!first) out->push_back(',');
    first = false;
    json::AppendQuoted(out, m.key, json::Style::kGo, /*escape_html=*/true);
    out->push_back(':');
    TRY(WriteData(out, m.value, old_object != nullptr ? old_object->Get(m.key) : nullptr, r));
  }
  out->push_back('}');
  return base::Ok();
}

}  // namespace

base::Status WriteDataReusing(std::string* out, const Value& island, const Reuse& r) {
  return WriteData(out, island, r.old, r);
}

}  // namespace fernwick::dataguard
