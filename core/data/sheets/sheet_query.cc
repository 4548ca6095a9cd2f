#include "core/data/sheets/sheet_query.h"

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kQueryNames[] = {"shape", "sheet", "range", "render"};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QueryRefused BadQuery(std::string message) { return {std::string(kBadQuery), std::move(message)}; }

}  // namespace

std::string FormDecode(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  if (base::ValidUTF8(bytes)) return bytes;
  // Each run of invalid bytes becomes one U+FFFD.
  std::string out;
  std::string_view rest = bytes;
  bool in_bad = false;
  while (!rest.empty()) {
    base::DecodedRune r = base::DecodeRune(rest);
    bool bad = r.size == 1 && static_cast<unsigned char>(rest[0]) >= 0x80;
    if (bad) {
      if (!in_bad) base::AppendRune(out, base::kRuneError);
    } else {
      out.append(rest.substr(0, r.size));
    }
    in_bad = bad;
    rest.remove_prefix(r.size);
  }
  return out;
}

std::vector<QueryPair> FormPairs(std::string_view raw) {
  std::vector<QueryPair> out;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t amp = raw.find('&', start);
    std::string_view piece = raw.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(FormDecode(piece), "");
      else
        out.emplace_back(FormDecode(piece.substr(0, eq)), FormDecode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

Refusable<std::optional<json::Object>> ParseSheetQuery(std::string_view raw) {
  std::vector<QueryPair> pairs = FormPairs(raw);
  json::Object query;
  std::vector<std::string> present;
  for (std::string_view name : kQueryNames) {
    std::vector<const std::string*> values;
    for (const QueryPair& p : pairs)
      if (p.first == name) values.push_back(&p.second);
    if (values.size() > 1)
      return std::unexpected(BadQuery(fmt::format("{} appears {} times; send it once", name, values.size())));
    if (values.size() == 1) {
      if (values[0]->empty())
        return std::unexpected(BadQuery(fmt::format("{} is empty; give it a value or leave it out", name)));
      query.Set(std::string(name), *values[0]);
      present.emplace_back(name);
    }
  }
  if (present.empty()) return std::optional<json::Object>();
  for (const QueryPair& p : pairs)
    if (p.first == "data")
      return std::unexpected(BadQuery(fmt::format(
          "data cannot be combined with {}; a sheet query reads the document's own rules", base::Join(present, ", "))));
  return std::optional<json::Object>(std::move(query));
}

}  // namespace fernwick::gridcodec
