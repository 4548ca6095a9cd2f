// goref_ours: our side of the differential test. Reads the corpus on
// standard input ("KIND HEX" a line) and prints, for each input, the line
// that reference.go prints from Go's packages, made with our libraries
// (see reference.go for the kinds and fields).
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "lib/base/quote.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/goref/lines.h"

namespace goref {
namespace {

std::vector<std::string> URLFields(const base::Result<http::URL>& r) {
  if (!r) return {"error", r.error().message()};
  const http::URL& u = *r;
  std::string user = "-", password = "-";
  if (u.has_user) {
    user = "user:" + u.username;
    if (u.has_password) password = "password:" + u.password;
  }
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  return {"ok",          u.scheme,          u.opaque,      user,           password,    u.host,
          u.path,        u.raw_path,        b(u.omit_host), b(u.force_query), u.raw_query, u.fragment,
          u.raw_fragment, u.String(),       u.RequestURI(), u.Hostname(),   u.Port(),    u.EscapedPath(),
          u.EscapedFragment(), b(u.IsAbs()), u.Query().Encode()};
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

std::vector<std::string> UnescapeFields(const base::Result<std::string>& r) {
  if (!r) return {"error", r.error().message()};
  return {"ok", *r};
}

// True when a number of v is beyond the double range (1e400): our reader
// keeps such a number with its text, Go's Unmarshal into interface{} refuses
// it.
bool HasInfiniteNumber(const json::Value& v) {
  if (v.IsNumber()) return std::isinf(v.number().value());
  if (v.IsArray()) {
    for (const json::Value& e : v.array())
      if (HasInfiniteNumber(e)) return true;
  }
  if (v.IsObject()) {
    for (const json::Member& m : v.object().members())
      if (HasInfiniteNumber(m.value)) return true;
  }
  return false;
}

std::string Run(std::string_view kind, const std::string& in) {
  if (kind == "quote") return Line({base::Quote(in)});
  if (kind == "url") {
    std::vector<std::string> fields = URLFields(http::Parse(in));
    fields.push_back("|");
    Append(fields, URLFields(http::ParseRequestURI(in)));
    return Line(fields);
  }
  if (kind == "hostport") {
    std::vector<std::string> fields;
    if (auto hp = http::SplitHostPort(in)) {
      fields = {"ok", hp->first, hp->second};
    } else {
      fields = {"error", hp.error().message()};
    }
    fields.push_back(http::JoinHostPort(in, "80"));
    return Line(fields);
  }
  if (kind == "escape") {
    std::vector<std::string> fields = {http::PathEscape(in), http::QueryEscape(in)};
    Append(fields, UnescapeFields(http::PathUnescape(in)));
    Append(fields, UnescapeFields(http::QueryUnescape(in)));
    if (auto v = http::ParseQuery(in)) {
      Append(fields, {"ok", v->Encode()});
    } else {
      Append(fields, {"error", v.error().message()});
    }
    fields.push_back(http::ParseQueryLoose(in).Encode());
    return Line(fields);
  }
  if (kind == "json") {
    // As Go's Unmarshal into interface{}: numbers become doubles, objects
    // maps (written with their keys sorted).
    json::ReadOptions ro;
    ro.keep_number_text = false;
    auto v = json::Read(in, ro);
    if (!v || HasInfiniteNumber(*v)) return Line({"error"});
    json::WriteOptions wo = json::GoOptions();
    wo.key_order = json::KeyOrder::kSorted;
    wo.reformat_numbers = true;
    auto compact = json::Write(*v, wo);
    if (!compact) return Line({"error", compact.error().message()});
    wo.prefix = ">";
    wo.indent = "\t";
    auto indented = json::Write(*v, wo);
    return Line({"ok", *compact, indented ? *indented : indented.error().message()});
  }
  return Line({"unknown kind", std::string(kind)});
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace
}  // namespace goref

int main() {
  std::ios::sync_with_stdio(false);
  std::string out = "ours unicode " + std::string(base::PrintableUnicodeVersion()) + "\n";
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t sp = line.find(' ');
    std::string_view hex = sp == std::string::npos ? std::string_view() : std::string_view(line).substr(sp + 1);
    std::string in;
    bool ok = hex.size() % 2 == 0;
    for (size_t i = 0; ok && i < hex.size(); i += 2) {
      int hi = goref::Hex(hex[i]), lo = goref::Hex(hex[i + 1]);
      ok = hi >= 0 && lo >= 0;
      in.push_back(static_cast<char>(hi << 4 | lo));
    }
    if (!ok || sp == std::string::npos) {
      std::cerr << "bad corpus line: " << line << "\n";
      return 2;
    }
    out += goref::Run(std::string_view(line).substr(0, sp), in);
    out += '\n';
    if (out.size() > (1 << 20)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out;
  std::cout.flush();
  return std::cout ? 0 : 1;
}
