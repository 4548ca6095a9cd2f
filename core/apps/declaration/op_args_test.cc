#include "core/apps/declaration/op_args.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::pageapps {
namespace {

OpSpec Op() {
  OpSpec op;
  op.args["q"] = ArgSchema{.type = "string", .required = true};
  op.args["n"] = ArgSchema{.type = "integer", .min = 0, .max = 10};
  op.args["x"] = ArgSchema{.type = "number", .min = -1.5};
  op.args["s"] = ArgSchema{.type = "string", .max_length = 4};
  op.args["e"] = ArgSchema{.type = "string", .enum_values = {"red", "green"}};
  op.args["b"] = ArgSchema{.type = "boolean"};
  op.args["l"] = ArgSchema{.type = "array", .max_items = 2};
  op.args["o"] = ArgSchema{.type = "object"};
  op.args["u"] = ArgSchema{.type = "date"};
  return op;
}

TEST(ValidateOpArgs, Messages) {
  struct Case {
    std::string args;
    std::string error;  // "" passes
  } cases[] = {
      {R"({"q":"a"})", ""},
      {R"(  {"q":"a","n":2.0,"x":-1.5,"s":"äöüß","e":"red","b":false,"l":[1,2],"o":{}}  )", ""},
      {"[]", "arguments must be an object"},
      {"5", "arguments must be an object"},
      {"{", "arguments must be an object"},
      {R"({"q":"a","y":1})", "unknown argument \"y\""},
      {R"({"q":"a","a\"b":1})", "unknown argument \"a\\\"b\""},
      {R"({"q":null})", "argument \"q\" is required"},
      {R"({})", "argument \"q\" is required"},
      {"", "argument \"q\" is required"},
      {"null", "argument \"q\" is required"},
      {R"({"q":1})", "argument \"q\" must be a string"},
      {R"({"q":"a","n":2.5})", "argument \"n\" must be a whole number"},
      {R"({"q":"a","n":"2"})", "argument \"n\" must be a number"},
      {R"({"q":"a","n":-1})", "argument \"n\" is below the minimum"},
      {R"({"q":"a","n":11})", "argument \"n\" is above the maximum"},
      {R"({"q":"a","x":-2})", "argument \"x\" is below the minimum"},
      {R"({"q":"a","s":"äöüßa"})", "argument \"s\" is too long"},
      {R"({"q":"a","e":"blue"})", "argument \"e\" is not one of the allowed values"},
      {R"({"q":"a","b":0})", "argument \"b\" must be true or false"},
      {R"({"q":"a","l":{}})", "argument \"l\" must be an array"},
      {R"({"q":"a","l":[1,2,3]})", "argument \"l\" has too many items"},
      {R"({"q":"a","o":[]})", "argument \"o\" must be an object"},
      {R"({"q":"a","u":"2024"})", "argument \"u\" has an unknown type"},
      {R"({"q":"a","u":null})", ""},
      // A repeated key counts with its last value; escapes are decoded.
      {R"({"q":1,"q":"a"})", ""},
      {R"({"q":"a","q":1})", "argument \"q\" must be a string"},
      {R"({"\u0071":"a","s":"\u00e4bcd","e":"r\u0065d"})", ""},
      {R"({"q":"a","s":"\u00e4bcde"})", "argument \"s\" is too long"},
      {R"({"q":"a","e":"re\u0064 "})", "argument \"e\" is not one of the allowed values"},
      {R"({"q":"a","\u0079":1})", "unknown argument \"y\""},
      {R"({"q":"a","y":1,"n":"2"})", "unknown argument \"y\""},
      {R"({"q":"a","n":1e400})", "argument \"n\" is above the maximum"},
      {R"({"q":"a","n":3} x)", "arguments must be an object"},
      {R"({"q":"a","z":1)", "arguments must be an object"},
  };
  // Small ops are checked on the scanned text, ops with many arguments on
  // the read tree: both give the same answers.
  OpSpec wide = Op();
  for (int i = 0; i < 12; ++i) wide.args["w" + std::to_string(i)] = ArgSchema{.type = "string"};
  for (const OpSpec& op : {Op(), wide}) {
    SCOPED_TRACE(op.args.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      auto st = ValidateOpArgs(op, c.args);
      EXPECT_EQ(st ? "" : st.error().message(), c.error);
    }
  }
}

TEST(ValidateOpArgs, NoArgumentsPassAnOpWhoseArgumentsAreOptional) {
  OpSpec op;
  op.args["n"] = ArgSchema{.type = "number"};
  for (const char* args : {"", "  ", "null", " null ", "{}"}) {
    SCOPED_TRACE(args);
    EXPECT_TRUE(ValidateOpArgs(op, args).has_value());
  }
}

}  // namespace
}  // namespace fernwick::pageapps
