#include "core/history/admission/write_admission.h"

#include <re2/re2.h>

#include <unordered_set>

#include "core/history/admission/page_inspection.h"
#include "core/history/admission/page_json.h"
#include "core/history/admission/page_tag.h"
#include "core/history/admission/patterns.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"

namespace fernwick::pageadmission {
namespace {

const RE2& BasePattern() {
  static const RE2 re(R"(^[0-9a-f]{64}$)", PatternOptions());
  return re;
}

std::string TrimAscii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsAsciiSpace(s[b])) ++b;
  while (e > b && IsAsciiSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::unexpected<WriteRefusal> Refuse(std::string_view reason) {
  return std::unexpected<WriteRefusal>(Refusal{std::string(reason)});
}

}  // namespace

std::string_view AdmissionName(Admission a) {
  switch (a) {
    case Admission::kOrdinary: return "ordinary";
    case Admission::kConversion: return "conversion";
    case Admission::kInitial: return "initial";
  }
  return "ordinary";
}

std::expected<std::string, Refusal> ConversionBase(std::string_view header) {
  const auto bad = std::unexpected(Refusal{std::string(kReasonInvalidHeader)});
  const std::vector<std::string> parts = base::Split(header, ";");
  if (parts.empty() || TrimAscii(parts[0]) != "v1") return bad;
  std::string source, base_hex;
  bool have_source = false, have_base = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::vector<std::string> kv = base::Split(parts[i], "=");
    if (kv.size() != 2) return bad;
    const std::string key = TrimAscii(kv[0]);
    std::string value = TrimAscii(kv[1]);
    if (value.empty()) return bad;
    if (key == "source" && !have_source) {
      have_source = true;
      source = std::move(value);
    } else if (key == "base" && !have_base) {
      have_base = true;
      base_hex = std::move(value);
    } else {
      return bad;
    }
  }
  if (source != "file" || !RE2::FullMatch(base_hex, BasePattern())) return bad;
  return base_hex;
}

base::Result<std::string> Baseline(const std::vector<Tag>& tags) {
  if (tags.empty()) return base::Fail("expected named hybrid page tags");
  std::unordered_set<std::string> seen;
  std::string text = "[";
  for (size_t i = 0; i < tags.size(); ++i) {
    const Tag& t = tags[i];
    if (!BlockEditorTagName(t.name) || !seen.insert(t.name).second || !HybridValue(t.value)) {
      return base::Fail("expected unique hybrid page tags");
    }
    if (i > 0) text.push_back(',');
    text.push_back('[');
    text.append(CanonicalString(t.name));
    text.push_back(',');
    text.append(TRY(Canonical(t.value)));
    text.push_back(']');
  }
  text.push_back(']');
  return base::Sha256Hex(text);
}

std::expected<Admission, WriteRefusal> CheckWrite(std::string_view stored, std::string_view incoming,
                                                  std::string_view header) {
  return CheckWrite(PageInspection(stored), PageInspection(incoming), header);
}

std::expected<Admission, WriteRefusal> CheckWrite(const PageInspection& stored, const PageInspection& incoming,
                                                  std::string_view header) {
  const Inspection& s = stored.Kind();
  const Inspection& n = incoming.Kind();
  const bool has_header = !header.empty();
  if (s.kind == PageKind::kYjs && n.kind == PageKind::kNone && !has_header) return Admission::kOrdinary;
  if (s.kind == PageKind::kYjs && n.kind != PageKind::kYjs) return std::unexpected<WriteRefusal>(FormatError{});
  if (has_header) {
    auto base_hex = ConversionBase(header);
    if (!base_hex) return Refuse(kReasonInvalidHeader);
    if (s.kind != PageKind::kHybrid) return Refuse(kReasonInvalidSource);
    if (n.kind != PageKind::kYjs) return Refuse(kReasonInvalidCapture);
    auto baseline = Baseline(s.tags);
    if (!baseline) return Refuse(kReasonInvalidSource);
    if (*baseline != *base_hex) return Refuse(kReasonSourceChanged);
    return Admission::kConversion;
  }
  if (s.kind == PageKind::kYjs) return Admission::kOrdinary;
  if (n.kind == PageKind::kYjs) {
    switch (s.kind) {
      case PageKind::kHybrid: return Refuse(kReasonImplicitConversion);
      case PageKind::kNone: return stored.Located().articles == 1 ? Admission::kOrdinary : Admission::kInitial;
      default: return Refuse(kReasonInvalidSource);
    }
  }
  if (n.kind == PageKind::kInvalid && incoming.ClaimsYPage() && !stored.ClaimsYPage()) {
    return Refuse(kReasonInvalidCapture);
  }
  return Admission::kOrdinary;
}

bool NothingToWrite(std::string_view stored, std::string_view incoming) {
  return NothingToWrite(PageInspection(stored), PageInspection(incoming));
}

bool NothingToWrite(const PageInspection& stored, const PageInspection& incoming) {
  return incoming.Kind().kind == PageKind::kYjs && stored.Located().articles == 1 &&
         StripPageTag(incoming) == stored.page();
}

}  // namespace fernwick::pageadmission
