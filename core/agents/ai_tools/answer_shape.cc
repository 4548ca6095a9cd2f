#include "core/agents/ai_tools/answer_shape.h"

#include <fmt/format.h>

#include "core/agents/ai_tools/sources.h"

namespace fernwick::aitools {

namespace {

// One source an answer names: a git range or lines of a file.
constexpr std::string_view kSourceShape =
    R"({"type":"object","additionalProperties":false,)"
    R"("required":["id","kind","base","head","paths","path","first","last"],)"
    R"("properties":{"id":{"type":"string"},"kind":{"type":"string","enum":["git","file"]},)"
    R"("base":{"type":"string"},"head":{"type":"string"},)"
    R"("paths":{"type":"array","items":{"type":"string"}},"path":{"type":"string"},)"
    R"("first":{"type":"integer"},"last":{"type":"integer"}}})";

}  // namespace

std::string Wrap(std::string_view schema, bool sources) {
  if (!sources)
    return fmt::format(R"({{"type":"object","additionalProperties":false,"required":["data"],)"
                       R"("properties":{{"data":{}}}}})",
                       schema);
  return fmt::format(R"({{"type":"object","additionalProperties":false,"required":["data","sources"],)"
                     R"("properties":{{"data":{},"sources":{{"type":"array","maxItems":{},"items":{}}}}}}})",
                     schema, kMaxSources, kSourceShape);
}

}  // namespace fernwick::aitools
