#include "core/agents/ai_tools/schema_check.h"

#include <gtest/gtest.h>

#include <string>

#include "core/agents/ai_tools/answer_shape.h"

namespace fernwick::aitools {
namespace {

std::string Report(std::string_view shape, std::string_view answer) {
  auto st = Validate(shape, answer);
  return st ? "ok" : st.error().message();
}

std::string Deep(int levels, bool through_any_of) {
  std::string shape = R"({"type":"string"})", value = R"("x")";
  for (int i = 0; i < levels; ++i) {
    shape = through_any_of ? R"({"anyOf":[{"type":"object","properties":{"a":)" + shape + "}}]}"
                           : R"({"type":"object","properties":{"a":)" + shape + "}}";
    value = R"({"a":)" + value + "}";
  }
  return Report(shape, value);
}

TEST(Validate, ReportsTheFirstPlaceThatFails) {
  const std::string text = Wrap(R"({"type":"string"})", false);
  const std::string with_sources = Wrap(R"({"type":"string"})", true);
  std::string seventeen = "[";
  for (int i = 0; i < 17; ++i)
    seventeen += std::string(i ? "," : "") +
                 R"({"id":"a","kind":"file","base":"","head":"","paths":[],"path":"a","first":1,"last":2})";
  seventeen += "]";
  struct Case {
    std::string shape, answer, want;
  } cases[] = {
      {text, R"({"data":"hi"})", "ok"},
      {text, R"({"data":"hi","extra":1})", "extra: is not part of the answer shape"},
      {text, R"({})", "data: is missing"},
      {text, R"({"data":3})", "data: expected a value of type string"},
      {text, R"({"data":"a"} and then words)", "ok"},
      {with_sources, R"({"data":"a"})", "sources: is missing"},
      {with_sources, R"({"data":"a","sources":)" + seventeen + "}", "sources: allows at most 16 items"},
      {with_sources,
       R"({"data":"a","sources":[{"id":"a","kind":"url","base":"","head":"","paths":[],"path":"","first":1,"last":1}]})",
       "sources[0].kind: not one of the allowed values"},
      {with_sources,
       R"({"data":"a","sources":[{"id":"a","kind":"file","base":"","head":"","paths":[],"path":"","first":1.5,"last":1}]})",
       "sources[0].first: expected a value of type integer"},
      {Wrap(R"({"type":"integer","minimum":0})", false), R"({"data":-1})", "data: is below 0"},
      {Wrap(R"({"type":"integer"})", false), R"({"data":1e3})", "ok"},
      {Wrap(R"({"type":"integer"})", false), R"({"data":1e400})", "data: expected a value of type integer"},
      {Wrap(R"({"type":["string","null"]})", false), R"({"data":null})", "ok"},
      {Wrap(R"({"type":["string","null"]})", false), R"({"data":3})",
       "data: expected a value of one of the types [string null]"},
      {Wrap(R"({"enum":[1,2]})", false), R"({"data":1.0})", "ok"},
      {Wrap(R"({"enum":[[1]]})", false), R"({"data":[1.0]})", "data: not one of the allowed values"},
      {Wrap(R"({"enum":[]})", false), R"({"data":1})", "data: not one of the allowed values"},
      {Wrap(R"({"const":null})", false), R"({"data":0})", "data: not the required value"},
      {Wrap(R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", false), R"({"data":true})",
       "data: matches none of the allowed shapes"},
      {Wrap(R"({"oneOf":[{"type":"number"},{"type":"integer"}]})", false), R"({"data":2})", "ok"},
      {Wrap(R"({"type":"string","minLength":2,"maxLength":3})", false), R"({"data":"é"})",
       "data: is shorter than 2 characters"},
      {Wrap(R"({"type":"string","maxLength":3})", false), R"({"data":"éèêë"})", "data: is longer than 3 characters"},
      {Wrap(R"({"type":"array","items":{"type":"object","properties":{"name":{"type":"string"}}}})", false),
       R"({"data":[{"name":"a"},{"name":"b"},{"name":5}]})", "data[2].name: expected a value of type string"},
      {Wrap("false", false), R"({"data":1})", "data: no value is allowed here"},
      {Wrap(R"({"maximum":"ten"})", false), R"({"data":11})", "ok"},
      {Wrap(R"({"maximum":0.00001})", false), R"({"data":1})", "data: is above 1e-05"},
      {Wrap(R"({"maxItems":1000000,"minItems":1000000})", false), R"({"data":[]})",
       "data: needs at least 1e+06 items"},
      {Wrap(R"({"type":"number","maximum":123456})", false), R"({"data":123457})", "data: is above 123456"},
      {"not json", R"({"data":1})", "the answer shape is not JSON"},
      {text, "", "the answer is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape + " / " + c.answer.substr(0, 80));
    std::string got = Report(c.shape, c.answer);
    if (c.want.starts_with("the answer"))
      EXPECT_TRUE(got.starts_with(c.want + ": ")) << got;
    else
      EXPECT_EQ(got, c.want);
  }
}

TEST(Validate, StopsSixtyFourLevelsDown) {
  EXPECT_EQ(Deep(64, false), "ok");
  std::string path = "a";
  for (int i = 1; i < 65; ++i) path += ".a";
  EXPECT_EQ(Deep(65, false), path + ": the answer shape is nested too deeply");
  EXPECT_EQ(Deep(40, true), "the answer: matches none of the allowed shapes");
}

}  // namespace
}  // namespace fernwick::aitools
