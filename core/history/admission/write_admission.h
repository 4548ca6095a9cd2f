// Write admission by page kind and the conversion baseline.
//
// CheckWrite decides whether writing the incoming page over the stored page
// may change its kind: a write must not silently turn a page into a Yjs page
// or drop its Yjs page value, and a hybrid page becomes a Yjs page only by an
// explicit conversion whose Blockeditor-Conversion header,
//   v1; source=file; base=<64 lower-case hex digits>
// names the baseline of the stored page's hybrid tags: the SHA-256 of
// [["name",canonical value],...] over the tags in page order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/admission/live_tags.h"
#include "lib/base/error.h"

namespace fernwick::pageadmission {

class PageInspection;  // page_inspection.h

// The request header naming the content a conversion was made from.
inline constexpr std::string_view kConversionHeader = "Blockeditor-Conversion";

// How a write is admitted.
enum class Admission {
  kOrdinary,    // the page keeps its kind, or holds no structured value
  kConversion,  // a hybrid page becomes a Yjs page under a matching header
  kInitial,     // a page without live tags or a single article becomes Yjs
};
// "ordinary", "conversion" or "initial".
std::string_view AdmissionName(Admission a);

// Reasons of a Refusal made here.
inline constexpr std::string_view kReasonInvalidHeader = "invalid-header";
inline constexpr std::string_view kReasonInvalidSource = "invalid-source";
inline constexpr std::string_view kReasonSourceChanged = "source-changed";
inline constexpr std::string_view kReasonInvalidCapture = "invalid-capture";
inline constexpr std::string_view kReasonImplicitConversion = "implicit-conversion";

// A refused conversion or change of kind.
struct Refusal {
  std::string reason;
  // "Page conversion refused: " and the reason.
  std::string Message() const { return "Page conversion refused: " + reason; }
};

// A write that would lose the page's one complete Yjs page value.
struct FormatError {
  // The one sentence of this error.
  std::string Message() const { return "A converted page must retain one complete Yjs page value"; }
};

// Why CheckWrite refused; tell the two apart with std::get_if.
using WriteRefusal = std::variant<Refusal, FormatError>;

// How writing incoming over stored is admitted, or why it is refused;
// header is the Blockeditor-Conversion value ("" when absent).
std::expected<Admission, WriteRefusal> CheckWrite(std::string_view stored, std::string_view incoming,
                                                  std::string_view header);
// The same on pages already inspected (page_inspection.h): no second scan,
// and each page value read at most once per inspection.
std::expected<Admission, WriteRefusal> CheckWrite(const PageInspection& stored, const PageInspection& incoming,
                                                  std::string_view header);
// True when incoming is a Yjs page that strips to exactly the stored bytes.
bool NothingToWrite(std::string_view stored, std::string_view incoming);
bool NothingToWrite(const PageInspection& stored, const PageInspection& incoming);
// The conversion baseline of hybrid tags: "expected named hybrid page tags"
// for none, "expected unique hybrid page tags" for a bad name or value.
base::Result<std::string> Baseline(const std::vector<Tag>& tags);
// The base that a conversion header names, or Refusal "invalid-header".
std::expected<std::string, Refusal> ConversionBase(std::string_view header);

}  // namespace fernwick::pageadmission
