#include "core/served/control/commit_answer.h"

#include "core/served/control/api.h"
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

// The byte value of bytes as a piece of its own (known's when they are its
// bytes), or null.
std::shared_ptr<const std::string> BytesValuePiece(std::string_view bytes, const KnownBytesValue* known) {
  if (bytes.empty()) return std::make_shared<const std::string>("null");
  if (known && known->text && !known->text->empty() && bytes == known->bytes) return known->text;
  auto text = std::make_shared<std::string>();
  text->reserve(2 * bytes.size() + 64);
  AppendBytesValue(text.get(), bytes);
  return text;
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

base::Result<servedhost::OpAnswer> CommitAnswer(const commits::CommitResult& res, std::string_view op_id,
                                                const KnownBytesValue* known) {
  std::string refusal = "null";
  if (res.Refusal) refusal = TRY(json::Write(TRY(RefusalValue(res.Refusal)), json::GoOptions()));
  auto head = std::make_shared<std::string>();
  head->append(R"({"outcome":)");
  json::AppendQuoted(head.get(), res.Outcome, json::Style::kGo, true);
  head->append(R"(,"reason":)");
  AppendTextOrNull(head.get(), res.Reason);
  head->append(R"(,"refusal":)");
  head->append(refusal);
  head->append(R"(,"etag":)");
  AppendTextOrNull(head.get(), res.Etag);
  head->append(R"(,"checksum":)");
  AppendTextOrNull(head.get(), res.Checksum);
  head->append(R"(,"stored":)");
  const std::shared_ptr<const std::string> stored = BytesValuePiece(res.Stored, known);
  // The content is most often the stored bytes (every page without page
  // state): then it is the same piece.
  const std::shared_ptr<const std::string> content =
      res.Content == res.Stored ? stored : BytesValuePiece(res.Content, known);
  auto tail = std::make_shared<std::string>(R"(,"opId":)");
  json::AppendQuoted(tail.get(), op_id, json::Style::kGo, true);
  tail->append(R"(,"cursor":)");
  json::AppendQuoted(tail.get(), res.Cursor, json::Style::kGo, true);
  tail->push_back('}');
  servedhost::OpAnswer out;
  out.pieces = {std::move(head), stored, std::make_shared<const std::string>(R"(,"content":)"), content,
                std::move(tail)};
  return out;
}

}  // namespace fernwick::servedcontrol
