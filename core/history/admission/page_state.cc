#include "core/history/admission/page_state.h"


#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"
#include "lib/json/reader.h"

namespace fernwick::pageadmission {
namespace {

std::optional<PageStateRecord> ReadRecord(const json::Value* v) {
  if (!v || !v->IsObject()) return std::nullopt;
  PageStateRecord r;
  auto version = (*v)["version"].AsInt();
  auto file_hash = (*v)["fileHash"].AsString();
  auto generation = (*v)["generation"].AsString();
  auto state_hash = (*v)["stateHash"].AsString();
  auto tag = (*v)["tag"].AsString();
  if (!version || !file_hash || !generation || !state_hash || !tag) return std::nullopt;
  r.version = *version;
  r.file_hash = *file_hash;
  r.generation = *generation;
  r.state_hash = *state_hash;
  r.tag = *tag;
  if (!r.Valid()) return std::nullopt;
  return r;
}

// Appends text as a JSON string, escaping only the quote, the backslash and
// control bytes; every other byte, invalid UTF-8 included, is kept as it is so
// that the tag reads back to the bytes its state hash was taken of.
void AppendString(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      out->append("\\u00");
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

void AppendRecord(std::string* out, const PageStateRecord& r) {
  out->append("{\"version\":").append(std::to_string(r.version));
  out->append(",\"fileHash\":");
  AppendString(out, r.file_hash);
  out->append(",\"generation\":");
  AppendString(out, r.generation);
  out->append(",\"stateHash\":");
  AppendString(out, r.state_hash);
  out->append(",\"tag\":");
  AppendString(out, r.tag);
  out->push_back('}');
}

}  // namespace

bool PageStateRecord::Valid() const {
  return version == 1 && base::IsLowerHex(file_hash, 64) && base::IsLowerHex(generation, 32) && !tag.empty() &&
         tag.size() <= kPageStateTagMaxBytes && state_hash == base::Sha256Hex(tag);
}

base::Result<std::string> NewPageGeneration() {
  const std::string bytes = base::RandomBytes(16);
  if (bytes.size() != 16) return base::Fail("pageadmission: could not draw a page generation");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

PageStateRecord MakePageStateRecord(std::string_view file_hash, std::string_view generation, std::string tag) {
  PageStateRecord r;
  r.file_hash = file_hash;
  r.generation = generation;
  r.state_hash = base::Sha256Hex(tag);
  r.tag = std::move(tag);
  return r;
}

PageStateFile ParsePageStateFile(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(kPageStateFileMaxBytes)) return {};
  json::ReadOptions opts;
  opts.invalid_utf8 = json::InvalidUtf8::kKeep;
  auto v = json::Read(bytes, opts);
  if (!v || !v->IsObject()) return {};
  auto version = (*v)["version"].AsInt();
  if (!version || *version != 1) return {};
  PageStateFile f;
  f.matching = ReadRecord(v->Find("matching"));
  f.candidate = ReadRecord(v->Find("candidate"));
  return f;
}

std::string EncodePageStateFile(const PageStateFile& file) {
  std::string out = "{\"version\":1";
  if (file.matching) {
    out.append(",\"matching\":");
    AppendRecord(&out, *file.matching);
  }
  if (file.candidate) {
    out.append(",\"candidate\":");
    AppendRecord(&out, *file.candidate);
  }
  out.push_back('}');
  return out;
}

std::optional<PageStateRecord> PageStateForHash(const PageStateFile& file, std::string_view hash) {
  if (file.matching && file.matching->file_hash == hash) return file.matching;
  if (file.candidate && file.candidate->file_hash == hash) return file.candidate;
  return std::nullopt;
}

base::Result<PageStateFile> PreparedPageState(const PageStateFile& current, std::string_view disk_hash,
                                              const PageStateRecord& rec) {
  if (!rec.Valid()) return base::Fail(std::string(kInvalidPageState));
  PageStateFile next;
  if (!disk_hash.empty() && rec.file_hash == disk_hash) {
    next.matching = rec;
    return next;
  }
  if (!disk_hash.empty()) next.matching = PageStateForHash(current, disk_hash);
  next.candidate = rec;
  return next;
}

SettleStep SettledPageState(const PageStateFile& current, std::string_view written_hash, bool has_revision) {
  return SettledPageState(current, written_hash, [has_revision] { return has_revision; });
}

SettleStep SettledPageState(const PageStateFile& current, std::string_view written_hash,
                            const std::function<bool()>& has_revision) {
  SettleStep step;
  if (auto rec = PageStateForHash(current, written_hash)) {
    if (current.matching == rec && !current.candidate) return step;
    step.action = SettleStep::Action::kWrite;
    step.file.matching = std::move(rec);
    return step;
  }
  if (has_revision()) step.action = SettleStep::Action::kRemove;
  return step;
}

}  // namespace fernwick::pageadmission
