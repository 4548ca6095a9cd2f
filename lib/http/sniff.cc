#include "lib/http/sniff.h"

#include <initializer_list>

namespace http {
namespace {

using namespace std::string_view_literals;  // "\x00..."sv keeps its NUL bytes

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// An HTML signature: case-insensitive, then a space or ">".
bool HTMLSig(std::string_view data, std::string_view sig) {
  if (data.size() < sig.size() + 1) return false;
  for (size_t i = 0; i < sig.size(); ++i) {
    char d = data[i], s = sig[i];
    if (s >= 'A' && s <= 'Z') d &= static_cast<char>(0xDF);
    if (d != s) return false;
  }
  char end = data[sig.size()];
  return end == ' ' || end == '>';
}

bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  std::string_view trimmed = data;
  while (!trimmed.empty() && IsWhitespace(trimmed.front())) trimmed.remove_prefix(1);
  for (std::string_view sig : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
    if (HTMLSig(trimmed, sig)) return "text/html; charset=utf-8";
  }
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  struct Magic {
    std::string_view prefix;
    std::string_view type;
  };
  static constexpr Magic kMagic[] = {
      {"%PDF-"sv, "application/pdf"},
      {"%!PS-Adobe-"sv, "application/postscript"},
      {"\xFE\xFF"sv, "text/plain; charset=utf-16be"},
      {"\xFF\xFE"sv, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"sv, "image/x-icon"},
      {"\x00\x00\x02\x00"sv, "image/x-icon"},
      {"BM"sv, "image/bmp"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
      {"\xFF\xD8\xFF"sv, "image/jpeg"},
      {"wOFF"sv, "font/woff"},
      {"wOF2"sv, "font/woff2"},
      {"OggS\x00"sv, "application/ogg"},
      {"\x1A\x45\xDF\xA3"sv, "video/webm"},
      {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"PK\x03\x04"sv, "application/zip"},
      {"\x1F\x8B\x08"sv, "application/x-gzip"},
      {"\x00" "asm"sv, "application/wasm"},
  };
  for (const auto& m : kMagic) {
    if (data.starts_with(m.prefix)) return m.type;
  }
  if (data.size() >= 14 && data.starts_with("RIFF") && data.substr(8, 6) == "WEBPVP") return "image/webp";
  if (data.size() >= 12 && data.substr(4, 8) == "ftypmp42") return "video/mp4";
  for (unsigned char c : data)
    if (IsBinaryByte(c)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace http
