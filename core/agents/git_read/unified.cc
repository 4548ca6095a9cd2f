#include "core/agents/git_read/unified.h"

#include <fmt/format.h>

namespace fernwick::gitread {

namespace {

constexpr int kContext = 3;
constexpr std::string_view kZero = "0000000000000000000000000000000000000000";

// "start,count", or "start" for one line; a range of no lines starts at the
// line before it.
std::string Range(size_t first, size_t count) {
  if (count == 1) return fmt::format("{}", first + 1);
  return fmt::format("{},{}", count == 0 ? first : first + 1, count);
}

void Line(std::string* out, char mark, std::string_view text) {
  out->push_back(mark);
  out->append(text);
  if (text.empty() || text.back() != '\n') out->append("\n\\ No newline at end of file\n");
}

void Hunks(std::string* out, const LineDiff& d) {
  const auto& e = d.edits;
  size_t i = 0;
  while (i < e.size()) {
    while (i < e.size() && e[i].op == LineOp::kEqual) ++i;
    if (i == e.size()) break;
    const size_t start = i >= kContext ? i - kContext : 0;
    // The last change of this hunk: later changes join it while no more
    // than twice the context lies between them.
    size_t last = i;
    for (size_t j = i + 1; j < e.size(); ++j) {
      if (e[j].op == LineOp::kEqual) continue;
      if (j - last - 1 > 2 * kContext) break;
      last = j;
    }
    const size_t end = std::min(e.size(), last + 1 + kContext);
    size_t old_count = 0, new_count = 0;
    for (size_t j = start; j < end; ++j) {
      if (e[j].op != LineOp::kInsert) ++old_count;
      if (e[j].op != LineOp::kDelete) ++new_count;
    }
    const size_t old_first = e[start].a, new_first = e[start].b;
    fmt::format_to(std::back_inserter(*out), "@@ -{} +{} @@\n", Range(old_first, old_count),
                   Range(new_first, new_count));
    for (size_t j = start; j < end; ++j) {
      switch (e[j].op) {
        case LineOp::kEqual: Line(out, ' ', d.a[e[j].a]); break;
        case LineOp::kDelete: Line(out, '-', d.a[e[j].a]); break;
        case LineOp::kInsert: Line(out, '+', d.b[e[j].b]); break;
      }
    }
    i = end;
  }
}

}  // namespace

std::string EncodeFile(const std::optional<FileSide>& from, const std::optional<FileSide>& to, bool binary,
                       const LineDiff& lines) {
  std::string out;
  auto w = std::back_inserter(out);
  std::string old_name, new_name;
  if (from && to) {
    old_name = "a/" + from->path;
    new_name = "b/" + to->path;
    fmt::format_to(w, "diff --git {} {}\n", old_name, new_name);
    if (from->mode != to->mode) fmt::format_to(w, "old mode {:o}\nnew mode {:o}\n", from->mode, to->mode);
    if (from->path != to->path) fmt::format_to(w, "rename from {}\nrename to {}\n", from->path, to->path);
    if (from->hash == to->hash) return out;
    if (from->mode != to->mode)
      fmt::format_to(w, "index {}..{}\n", from->hash, to->hash);
    else
      fmt::format_to(w, "index {}..{} {:o}\n", from->hash, to->hash, to->mode);
  } else if (to) {
    old_name = "/dev/null";
    new_name = "b/" + to->path;
    fmt::format_to(w, "diff --git a/{} b/{}\nnew file mode {:o}\nindex {}..{}\n", to->path, to->path, to->mode,
                   kZero, to->hash);
  } else if (from) {
    old_name = "a/" + from->path;
    new_name = "/dev/null";
    fmt::format_to(w, "diff --git a/{} b/{}\ndeleted file mode {:o}\nindex {}..{}\n", from->path, from->path,
                   from->mode, from->hash, kZero);
  } else {
    return out;
  }
  if (binary) {
    fmt::format_to(w, "Binary files {} and {} differ\n", old_name, new_name);
    return out;
  }
  if (lines.edits.empty()) return out;  // an empty file added or deleted: git writes no "---"/"+++"
  fmt::format_to(w, "--- {}\n+++ {}\n", old_name, new_name);
  Hunks(&out, lines);
  return out;
}

}  // namespace fernwick::gitread
