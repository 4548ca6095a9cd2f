#include "core/apps/app_files/file_args.h"

#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::appfiles {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kInvalidCode = "invalid";
constexpr std::string_view kTooLargeCode = "too_large";

const json::Value* Member(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

// Reads a text member; false when it is there and no text.
bool Text(const json::Value& obj, std::string_view key, std::string* out) {
  const json::Value* v = Member(obj, key);
  if (!v) return true;
  if (!v->IsString()) return false;
  *out = v->string();
  return true;
}

// The data a write method sends: the text, or the base64 bytes decoded.
// "" code on success.
std::string WriteData(std::string_view method, const json::Value& args, std::string* data) {
  if (method == "writeText") {
    if (!Text(args, "text", data)) return std::string(kInvalidCode);
  } else if (method == "writeBytes") {
    std::string text;
    if (!Text(args, "bytes", &text)) return std::string(kInvalidCode);
    auto bytes = base::Base64Decode(text);
    if (!bytes) return std::string(kInvalidCode);
    *data = std::move(*bytes);
  }
  if (data->size() > kMaxWriteBytes) return std::string(kTooLargeCode);
  return "";
}

}  // namespace

std::string_view WorkerCall(std::string_view method) {
  if (method == "readText" || method == "readBytes") return "read";
  if (method == "writeText" || method == "writeBytes") return "write";
  if (method == "list" || method == "stat" || method == "mkdir" || method == "remove") return method;
  return "";
}

FileCheck CheckFile(std::string_view method, std::string_view raw, const std::string& config) {
  FileCheck c;
  const std::string_view call = WorkerCall(method);
  auto args = json::Read(raw);
  if (call.empty() || !args || !args->IsObject()) {
    c.code = std::string(kInvalidCode);
    return c;
  }
  std::string path;
  if (!Text(*args, "path", &path) || !path.starts_with("/") || path.size() > kMaxPathBytes ||
      path.find('\0') != std::string::npos) {
    c.code = std::string(kInvalidCode);
    return c;
  }
  c.op.call = std::string(call);
  c.op.path = fp::Clean(path);
  c.op.deny = config;
  c.op.full = true;
  c.code = WriteData(method, *args, &c.op.data);
  return c;
}

FileArgs DecodeFileArgs(std::string_view method, std::string_view raw) {
  FileArgs a;
  auto args = json::Read(raw);
  if (!args || !args->IsObject() || !Text(*args, "handle", &a.handle) || !Text(*args, "path", &a.path)) {
    a.code = std::string(kInvalidCode);
    return a;
  }
  a.data_code = WriteData(method, *args, &a.data);
  return a;
}

ChooserArgs DecodeChooserArgs(std::string_view raw) {
  ChooserArgs c;
  if (raw.empty()) {
    c.ok = true;
    return c;
  }
  auto args = json::Read(raw);
  if (!args) return c;
  if (args->IsNull()) {
    c.ok = true;
    return c;
  }
  if (!args->IsObject()) return c;
  std::string title, name;
  if (!Text(*args, "title", &title) || title.size() > 200) return c;
  if (!Text(*args, "suggestedName", &name) || name.size() > 255) return c;
  if (const json::Value* e = Member(*args, "extensions")) {
    if (!e->IsArray() || e->array().size() > 32) return c;
    for (const json::Value& x : e->array())
      if (!x.IsString()) return c;
  }
  if (const json::Value* k = Member(*args, "keep")) {
    if (!k->IsBool()) return c;
    c.keep = k->bool_value();
  }
  c.ok = true;
  return c;
}

}  // namespace fernwick::appfiles
