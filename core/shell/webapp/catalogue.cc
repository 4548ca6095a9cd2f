#include "core/shell/webapp/catalogue.h"

#include <array>

#include <fmt/format.h>

#include "lib/json/reader.h"

namespace fernwick::dashapp {
namespace {

constexpr std::array<std::string_view, 4> kSingleFile = {"blank", "kanban", "journal", "freelance-rate-calculator"};

base::Error ManifestError(std::string_view what) { return base::Error(fmt::format("dashapp: template manifest: {}", what)); }

base::Result<std::string> Text(const json::Object& o, std::string_view key, size_t i) {
  const json::Value* v = o.Find(key);
  if (!v || !v->IsString()) return std::unexpected(ManifestError(fmt::format("entry {} has no text {:?}", i, key)));
  return v->string();
}

base::Result<bool> Flag(const json::Object& o, std::string_view key, size_t i, bool required) {
  const json::Value* v = o.Find(key);
  if (!v || v->IsNull()) {
    if (required) return std::unexpected(ManifestError(fmt::format("entry {} has no flag {:?}", i, key)));
    return false;
  }
  if (!v->IsBool()) return std::unexpected(ManifestError(fmt::format("entry {}: {:?} is not true or false", i, key)));
  return v->bool_value();
}

}  // namespace

bool IsSingleFile(std::string_view id) {
  for (std::string_view s : kSingleFile)
    if (s == id) return true;
  return false;
}

bool ValidTemplateID(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

base::Result<std::vector<TemplateEntry>> ParseTemplateManifest(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return std::unexpected(ManifestError(v.error().message()));
  if (!v->IsArray()) return std::unexpected(ManifestError("not a list"));
  std::vector<TemplateEntry> out;
  out.reserve(v->array().size());
  for (size_t i = 0; i < v->array().size(); ++i) {
    const json::Value& item = v->array()[i];
    if (!item.IsObject()) return std::unexpected(ManifestError(fmt::format("entry {} is not an object", i)));
    const json::Object& o = item.object();
    TemplateEntry e;
    e.id = TRY(Text(o, "id", i));
    if (!ValidTemplateID(e.id)) return std::unexpected(ManifestError(fmt::format("entry {}: bad id {:?}", i, e.id)));
    e.file = TRY(Text(o, "file", i));
    e.name = TRY(Text(o, "name", i));
    e.description = TRY(Text(o, "description", i));
    e.thumbnail = TRY(Text(o, "thumbnail", i));
    e.listed = TRY(Flag(o, "listed", i, true));
    e.starts_private = TRY(Flag(o, "startsPrivate", i, false));
    const json::Value* bytes = o.Find("bytes");
    auto n = bytes ? bytes->AsInt() : base::Result<int64_t>(std::unexpected(base::Error("absent")));
    if (!n || *n < 0) return std::unexpected(ManifestError(fmt::format("entry {}: \"bytes\" is not a size", i)));
    e.bytes = *n;
    e.sha256 = TRY(Text(o, "sha256", i));
    out.push_back(std::move(e));
  }
  return out;
}

Catalogue Catalogue::FromFiles(const FileMap& files) {
  Catalogue c;
  c.files_ = &files;
  auto it = files.find("manifest.json");
  if (it == files.end()) {
    c.status_ = std::unexpected(ManifestError("manifest.json is not in the template folder"));
    return c;
  }
  auto entries = ParseTemplateManifest(it->second);
  if (!entries) {
    c.status_ = std::unexpected(entries.error());
    return c;
  }
  c.entries_ = std::move(*entries);
  return c;
}

std::vector<Card> Catalogue::Cards() const {
  std::vector<Card> cards;
  for (const TemplateEntry& e : entries_) {
    if (!e.listed) continue;
    cards.push_back(Card{.id = e.id,
                         .name = e.name,
                         .description = e.description,
                         .size_bytes = e.bytes,
                         .starts_private = e.starts_private,
                         .thumbnail = fmt::format("/templates/{}.svg", e.id),
                         .single_file = IsSingleFile(e.id)});
  }
  return cards;
}

std::optional<std::string_view> Catalogue::Picture(std::string_view id) const {
  for (const TemplateEntry& e : entries_) {
    if (e.id != id || !e.listed) continue;
    if (e.thumbnail.empty() || !files_) return std::nullopt;
    auto it = files_->find(e.thumbnail);
    if (it == files_->end()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

const Catalogue& CarriedCatalogue() {
  static const Catalogue c = Catalogue::FromFiles(TemplateFiles());
  return c;
}

json::Value CardsJSON(const std::vector<Card>& cards) {
  json::Array a;
  a.reserve(cards.size());
  for (const Card& c : cards) {
    a.push_back(json::Object{{"id", c.id},
                             {"name", c.name},
                             {"description", c.description},
                             {"sizeBytes", c.size_bytes},
                             {"startsPrivate", c.starts_private},
                             {"thumbnail", c.thumbnail},
                             {"singleFile", c.single_file}});
  }
  return json::Value(std::move(a));
}

}  // namespace fernwick::dashapp
