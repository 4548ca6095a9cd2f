#include "app/apphost/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QByteArrayView>

#include <cstddef>
#include <cstring>

namespace fernwick::apphost {

namespace {

// Whether a text holds a surrogate, paired or not (Qt escapes one
// without its pair). Looked at in blocks of 32, without stopping early.
bool HasSurrogate(QStringView s) {
  const char16_t* p = s.utf16();
  const size_t n = static_cast<size_t>(s.size());
  size_t i = 0;
  unsigned found = 0;
  for (; i + 32 <= n; i += 32) {
    for (size_t k = 0; k < 32; ++k) found |= static_cast<unsigned>((p[i + k] & 0xF800) == 0xD800);
    if (found != 0) return true;
  }
  for (; i < n; ++i) found |= static_cast<unsigned>((p[i] & 0xF800) == 0xD800);
  return found != 0;
}

// Whether UTF-8 bytes go between quotes as they are: no quote, backslash
// or control character. Looked at in blocks of 32, without stopping early.
bool NothingToEscape(QByteArrayView u) {
  const auto* p = reinterpret_cast<const unsigned char*>(u.data());
  const size_t n = static_cast<size_t>(u.size());
  size_t i = 0;
  unsigned found = 0;
  auto look = [&](unsigned char c) { found |= static_cast<unsigned>(c < 0x20) | (c == '"') | (c == '\\'); };
  for (; i + 32 <= n; i += 32) {
    for (size_t k = 0; k < 32; ++k) look(p[i + k]);
    if (found != 0) return false;
  }
  for (; i < n; ++i) look(p[i]);
  return found == 0;
}

// v as Qt writes it, taken out of an array of its own.
void AppendByQt(QByteArray& out, const QJsonValue& v) {
  const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  out.append(QByteArrayView(one).sliced(1, one.size() - 2));
}

void AppendText(QByteArray& out, const QString& s) {
  if (HasSurrogate(s)) return AppendByQt(out, QJsonValue(s));
  const QByteArray u = s.toUtf8();
  if (!NothingToEscape(u)) return AppendByQt(out, QJsonValue(s));
  out.append('"').append(u).append('"');
}

void AppendObject(QByteArray& out, const QJsonObject& o);

void AppendValue(QByteArray& out, const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Object:
      return AppendObject(out, v.toObject());
    case QJsonValue::String:
      return AppendText(out, v.toString());
    case QJsonValue::Bool:
      out.append(v.toBool() ? "true" : "false");
      return;
    case QJsonValue::Null:
      out.append("null");
      return;
    default:
      return AppendByQt(out, v);
  }
}

void AppendObject(QByteArray& out, const QJsonObject& o) {
  out.append('{');
  bool first = true;
  for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
    if (!first) out.append(',');
    first = false;
    AppendText(out, it.key());
    out.append(':');
    AppendValue(out, it.value());
  }
  out.append('}');
}

}  // namespace

size_t NestedLength(std::string_view text) {
  if (text.empty() || (text[0] != '{' && text[0] != '[')) return 0;
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // To the quote that ends the text, by jumps from quote to quote.
      for (size_t from = i + 1;;) {
        const void* at = std::memchr(text.data() + from, '"', text.size() - from);
        if (at == nullptr) return 0;
        const size_t q = static_cast<size_t>(static_cast<const char*>(at) - text.data());
        size_t slashes = 0;
        while (q - slashes > i + 1 && text[q - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) {
          i = q;
          break;
        }
        from = q + 1;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return 0;
}

QByteArray CompactJson(const QJsonObject& o) {
  QByteArray out;
  AppendObject(out, o);
  return out;
}

}  // namespace fernwick::apphost
