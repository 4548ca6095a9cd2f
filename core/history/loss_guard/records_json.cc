#include "core/history/loss_guard/records_json.h"

namespace fernwick::dataguard {

json::Value DestructionJSON(const Destruction& d) {
  json::Array paths;
  for (const std::string& p : d.Paths) paths.push_back(json::Value(p));
  json::Object o;
  o.Set("destroyedLeaves", json::Value(d.DestroyedLeaves));
  o.Set("removedItems", json::Value(d.RemovedItems));
  o.Set("itemWipes", json::Value(d.ItemWipes));
  o.Set("hugeWipes", json::Value(d.HugeWipes));
  o.Set("placeholderResets", json::Value(d.PlaceholderResets));
  o.Set("modifiedAtoms", json::Value(d.ModifiedAtoms));
  o.Set("leafCount", json::Value(d.LeafCount));
  o.Set("codecLeaves", json::Value(d.CodecLeaves));
  o.Set("codecDestroyedLeaves", json::Value(d.CodecDestroyedLeaves));
  o.Set("meaningfulCount", json::Value(d.MeaningfulCount));
  o.Set("destroyedMass", json::Value(d.DestroyedMass));
  o.Set("totalMass", json::Value(d.TotalMass));
  o.Set("leafFrac", json::Value(d.LeafFrac));
  o.Set("massFrac", json::Value(d.MassFrac));
  o.Set("resetFrac", json::Value(d.ResetFrac));
  o.Set("anyDestruction", json::Value(d.AnyDestruction));
  o.Set("fuzzyFallback", json::Value(d.FuzzyFallback));
  o.Set("paths", json::Value(std::move(paths)));
  return json::Value(std::move(o));
}

json::Value TypedValueJSON(const TypedValue& t) {
  json::Object o;
  o.Set("path", json::Value(t.Path));
  o.Set("digest", json::Value(t.Digest));
  o.Set("preview", json::Value(t.Preview));
  o.Set("at", json::Value(t.At));
  if (!t.Prev.empty()) o.Set("prev", json::Value(t.Prev));
  return json::Value(std::move(o));
}

json::Value TypedListJSON(const std::vector<TypedValue>& list) {
  json::Array a;
  for (const TypedValue& t : list) a.push_back(TypedValueJSON(t));
  return json::Value(std::move(a));
}

base::Result<TypedValue> TypedValueFromJSON(const json::Value& v) {
  if (!v.IsObject()) return base::Fail("dataguard: typed value is not an object");
  TypedValue t;
  auto text = [&](std::string_view key, std::string* out, bool required) -> base::Status {
    const json::Value* f = v.Find(key);
    if (!f) {
      if (required) return base::Failf("dataguard: typed value has no \"{}\"", std::string(key));
      return base::Ok();
    }
    if (!f->IsString()) return base::Failf("dataguard: typed value field \"{}\" is not a string", std::string(key));
    *out = f->string();
    return base::Ok();
  };
  TRY(text("path", &t.Path, true));
  TRY(text("digest", &t.Digest, true));
  TRY(text("preview", &t.Preview, true));
  TRY(text("prev", &t.Prev, false));
  const json::Value* at = v.Find("at");
  if (!at) return base::Fail("dataguard: typed value has no \"at\"");
  auto n = at->AsInt();
  if (!n) return base::Failf("dataguard: typed value field \"at\": {}", n.error().message());
  t.At = *n;
  return t;
}

base::Result<std::vector<TypedValue>> TypedListFromJSON(const json::Value& v) {
  if (!v.IsArray()) return base::Fail("dataguard: typed values are not a list");
  std::vector<TypedValue> out;
  for (const json::Value& e : v.array()) out.push_back(TRY(TypedValueFromJSON(e)));
  return out;
}

json::Value PreviewRowJSON(const PreviewRow& r) {
  json::Object o;
  o.Set("key", json::Value(r.Key));
  o.Set("now", json::Value(r.Now));
  o.Set("yours", json::Value(r.Yours));
  return json::Value(std::move(o));
}

}  // namespace fernwick::dataguard
