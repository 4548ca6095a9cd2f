#include "core/servedcontrol/commit_answer.h"

#include "core/servedcontrol/api.h"
#include "lib/base/encoding.h"
#include "lib/base/utf8.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {
namespace {

bool AsText(std::string_view bytes) { return base::ValidUTF8(bytes) && bytes.find('\0') == std::string_view::npos; }

void AppendTextOrNull(std::string* out, std::string_view s) {
  if (s.empty()) {
    out->append("null");
    return;
  }
  json::AppendQuoted(out, s, json::Style::kGo, /*escape_html=*/true);
}

void AppendBytesValueOrNull(std::string* out, std::string_view bytes, const KnownBytesValue* known) {
  if (bytes.empty()) {
    out->append("null");
    return;
  }
  if (known && !known->text.empty() && bytes == known->bytes) {
    out->append(known->text);
    return;
  }
  AppendBytesValue(out, bytes);
}

}  // namespace

void AppendBytesValue(std::string* out, std::string_view bytes) {
  if (AsText(bytes)) {
    out->append(R"({"encoding":"utf8","data":)");
    json::AppendQuoted(out, bytes, json::Style::kGo, /*escape_html=*/true);
  } else {
    out->append(R"({"encoding":"base64","data":)");
    json::AppendQuoted(out, base::Base64Encode(bytes), json::Style::kGo, /*escape_html=*/true);
  }
  out->push_back('}');
}

base::Result<std::string> CommitAnswerText(const commits::CommitResult& res, std::string_view op_id,
                                           const KnownBytesValue* known) {
  std::string refusal = "null";
  if (res.Refusal) refusal = TRY(json::Write(TRY(RefusalValue(res.Refusal)), json::GoOptions()));
  const bool same = res.Content == res.Stored;
  std::string out;
  // Room for pages whose every tag adds its escapes (the rest is grown).
  out.reserve(2 * res.Stored.size() + (same ? 2 * res.Stored.size() : 2 * res.Content.size()) + refusal.size() +
              res.Reason.size() + res.Cursor.size() + 256);
  out.append(R"({"outcome":)");
  json::AppendQuoted(&out, res.Outcome, json::Style::kGo, true);
  out.append(R"(,"reason":)");
  AppendTextOrNull(&out, res.Reason);
  out.append(R"(,"refusal":)");
  out.append(refusal);
  out.append(R"(,"etag":)");
  AppendTextOrNull(&out, res.Etag);
  out.append(R"(,"checksum":)");
  AppendTextOrNull(&out, res.Checksum);
  out.append(R"(,"stored":)");
  const size_t stored_at = out.size();
  AppendBytesValueOrNull(&out, res.Stored, known);
  const size_t stored_len = out.size() - stored_at;
  out.append(R"(,"content":)");
  if (same) {
    // The content is the stored bytes (every page without page state):
    // its text is the one just written.
    out.reserve(out.size() + stored_len + 64);
    out.append(out.data() + stored_at, stored_len);
  } else {
    AppendBytesValueOrNull(&out, res.Content, known);
  }
  out.append(R"(,"opId":)");
  json::AppendQuoted(&out, op_id, json::Style::kGo, true);
  out.append(R"(,"cursor":)");
  json::AppendQuoted(&out, res.Cursor, json::Style::kGo, true);
  out.push_back('}');
  return out;
}

}  // namespace fernwick::servedcontrol
