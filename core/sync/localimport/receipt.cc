#include "core/sync/localimport/receipt.h"

#include <fmt/format.h>

#include "core/sync/localimport/bookkeeping.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::localimport {

namespace {

constexpr size_t kReceiptLimit = 16u << 20;

base::Result<Receipt> Parse(std::string_view text) {
  auto v = TRY(json::Read(text));
  if (!v.IsObject()) return base::Fail("not a JSON object");
  Receipt r;
  r.v = v["v"].IntOr(0);
  r.source = std::string(v["source"].StringOr(""));
  const json::Value& roots = v["roots"];
  if (!roots.IsNull() && !roots.IsArray()) return base::Fail("\"roots\" is not a list");
  if (roots.IsArray()) {
    for (const json::Value& e : roots.array()) {
      if (!e.IsObject()) return base::Fail("an entry of \"roots\" is not an object");
      ReceiptRoot x;
      x.local_root_id = std::string(e["localRootId"].StringOr(""));
      x.path = std::string(e["path"].StringOr(""));
      x.folder_id = std::string(e["folderId"].StringOr(""));
      x.session_id = std::string(e["sessionId"].StringOr(""));
      x.local_port = e["localPort"].IntOr(0);
      x.state = std::string(e["state"].StringOr(""));
      x.skip = std::string(e["skip"].StringOr(""));
      r.roots.push_back(std::move(x));
    }
  }
  return r;
}

}  // namespace

const ReceiptRoot* Receipt::Root(std::string_view local_root_id) const {
  for (const ReceiptRoot& e : roots)
    if (e.local_root_id == local_root_id) return &e;
  return nullptr;
}

void Receipt::Put(const ReceiptRoot& e) {
  for (ReceiptRoot& x : roots) {
    if (x.local_root_id == e.local_root_id) {
      x = e;
      return;
    }
  }
  roots.push_back(e);
}

std::string Receipt::Text() const {
  json::Value list = json::Value::MakeArray();
  for (const ReceiptRoot& e : roots) {
    json::Value o = json::Value::MakeObject();
    o.Set("localRootId", e.local_root_id)
        .Set("path", e.path)
        .Set("folderId", e.folder_id)
        .Set("sessionId", e.session_id)
        .Set("localPort", e.local_port)
        .Set("state", e.state);
    if (!e.skip.empty()) o.Set("skip", e.skip);
    list.Append(std::move(o));
  }
  json::Value top = json::Value::MakeObject();
  top.Set("v", v).Set("source", source).Set("roots", std::move(list));
  json::WriteOptions opts = json::GoIndentOptions();
  opts.escape_html = false;
  return json::Write(top, opts).value_or("") + "\n";
}

base::Status Receipt::Save(const std::string& path) const { return WriteFileSynced(path, Text()); }

base::Result<Receipt> LoadReceipt(const std::string& path, std::string_view source) {
  auto text = base::ReadFileLimited(path, kReceiptLimit);
  if (!text) {
    if (text.error().Is(base::kNotExist)) {
      Receipt r;
      r.source = std::string(source);
      return r;
    }
    return std::unexpected(text.error());
  }
  auto r = Parse(*text);
  if (!r) return base::Fail(fmt::format("{}: {}", base::filepath::Base(path), r.error().message()));
  return r;
}

}  // namespace fernwick::localimport
