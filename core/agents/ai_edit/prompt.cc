#include "core/agents/ai_edit/prompt.h"

#include "core/agents/ai_edit/error.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::aiedit {

namespace fp = base::filepath;

namespace {

base::Error Refuse(std::string text) { return MakeError(kInvalidContext, std::move(text)); }

// Whether rel (a relative path) has an element starting with ".".
bool HasHiddenElement(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    std::string_view part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.starts_with('.') && part != "." && part != "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

bool Escapes(const std::string& rel) { return rel == "." || rel == ".." || rel.starts_with("../"); }

}  // namespace

base::Result<std::vector<std::string>> ResolveContext(const std::vector<std::string>& refs,
                                                      const std::string& base_dir, const InternalTest& internal,
                                                      bool files_allowed) {
  if (refs.size() > kMaxContextRefs) {
    return base::Fail(Refuse(fmt::format("too many context files, at most {}", kMaxContextRefs)));
  }
  if (!files_allowed) {
    for (const auto& r : refs) {
      if (r != "page") {
        return base::Fail(Refuse(fmt::format(
            "@{} cannot be attached. Only documents you trust can share other files with AI. Choose Trust it like "
            "a file I made when Fernwick asks, or run fernwick trust on this file.",
            r)));
      }
    }
  }
  std::string clean_base = fp::Clean(base_dir);
  std::string base = clean_base;
  if (auto resolved = fp::EvalSymlinks(base_dir)) base = *resolved;
  std::vector<std::string> blocks;
  int64_t total = 0;
  for (const auto& ref : refs) {
    if (ref == "page") continue;
    std::string joined = fp::Join(base_dir, ref);
    auto target = fp::EvalSymlinks(joined);
    if (!target) return base::Fail(Refuse(fmt::format("cannot read @{}", ref)));
    auto rel = fp::Rel(base, *target);
    if (!rel || Escapes(*rel)) return base::Fail(Refuse(fmt::format("@{} escapes the document's folder", ref)));
    auto joined_rel = fp::Rel(clean_base, fp::Clean(joined));
    if ((joined_rel && HasHiddenElement(*joined_rel)) || HasHiddenElement(*rel) || (internal && internal(*target))) {
      return base::Fail(Refuse(fmt::format("@{} is a hidden or internal file", ref)));
    }
    auto info = base::Stat(*target);
    if (!info || !info->is_regular) return base::Fail(Refuse(fmt::format("cannot read @{}", ref)));
    if (info->size > kMaxContextFile) return base::Fail(Refuse(fmt::format("@{} is larger than 256 KB", ref)));
    total += info->size;
    if (total > kMaxContextTotal) {
      return base::Fail(Refuse(fmt::format("@{} pushes the context files over 1 MB in total", ref)));
    }
    auto content = base::ReadFileLimited(*target, static_cast<size_t>(kMaxContextFile));
    if (!content) return base::Fail(Refuse(fmt::format("cannot read @{}", ref)));
    blocks.push_back(fmt::format("Context file @{}:\n\n{}", ref, *content));
  }
  return blocks;
}

std::string BuildUserPrompt(std::string_view request, const std::vector<std::string>& blocks,
                            std::string_view document, const Payload& p) {
  std::vector<std::string> parts;
  parts.push_back(fmt::format("The element to edit:\n\n{}", p.element_html));
  if (!p.quote.empty()) {
    std::string q = fmt::format("The user selected this text inside the element: \"{}\"", p.quote);
    if (p.selection) q += fmt::format(" (characters {} to {} of the element's text)", p.selection->start, p.selection->end);
    parts.push_back(std::move(q));
  }
  for (const auto& b : blocks) parts.push_back(b);
  if (!document.empty()) parts.push_back(fmt::format("The full page, for context (@page):\n\n{}", document));
  parts.push_back(fmt::format("Request: {}", request));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "\n\n";
    out += parts[i];
  }
  return out;
}

}  // namespace fernwick::aiedit
