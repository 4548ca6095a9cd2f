#include "core/apps/headless/protocol.h"

#include <gtest/gtest.h>

namespace fernwick::svcrun {
namespace {

TEST(Protocol, BootLineSortsOpsAndLeavesOutEmptyPowers) {
  Spec spec;
  spec.id = "app1";
  spec.name = "echo";
  spec.code = "service.op('b', x => x)";
  spec.ops["zeta"].label = "Zeta";
  spec.ops["alpha"];
  EXPECT_EQ(BootLine(spec),
            "{\"type\":\"boot\",\"serviceId\":\"app1\",\"serviceName\":\"echo\","
            "\"ops\":[{\"name\":\"alpha\"},{\"name\":\"zeta\",\"label\":\"Zeta\"}],"
            "\"code\":\"service.op('b', x => x)\"}\n");
  Spec bare;
  bare.id = "a";
  bare.powers = {"files", "net"};
  EXPECT_EQ(BootLine(bare), "{\"type\":\"boot\",\"serviceId\":\"a\",\"ops\":[],\"powers\":[\"files\",\"net\"]}\n");
}

TEST(Protocol, EncodesMessagesWithOnlyTheirKeys) {
  struct Case {
    Message m;
    std::string line;
  };
  Message invoke{.type = "invoke", .id = "c1", .op = "run"};
  Message invoke_args = invoke;
  invoke_args.args = "{\"q\":\"<&>\"}";
  invoke_args.caller = CallerJSON({.kind = "page", .origin = "file:/x.html"});
  Message reply_ok{.type = "power_reply", .id = "p1", .ok = true};
  Message reply_bad{.type = "power_reply", .code = "denied", .id = "p2"};
  Message event{.type = "power_event", .id = "p3", .data = "[1]", .stream = "stdout"};
  Case cases[] = {
      {invoke, "{\"type\":\"invoke\",\"id\":\"c1\",\"op\":\"run\",\"caller\":{}}\n"},
      {invoke_args,
       "{\"type\":\"invoke\",\"id\":\"c1\",\"op\":\"run\",\"args\":{\"q\":\"<&>\"},"
       "\"caller\":{\"kind\":\"page\",\"origin\":\"file:/x.html\"}}\n"},
      {reply_ok, "{\"type\":\"power_reply\",\"id\":\"p1\",\"ok\":true}\n"},
      {reply_bad, "{\"type\":\"power_reply\",\"code\":\"denied\",\"id\":\"p2\"}\n"},
      {event, "{\"type\":\"power_event\",\"id\":\"p3\",\"data\":[1],\"stream\":\"stdout\"}\n"},
      {Message{.type = "cancel", .id = "c\"1"}, "{\"type\":\"cancel\",\"id\":\"c\\\"1\"}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeLine(c.m), c.line);
  // The line each call writes is the record's, however its fields look.
  const CallerInfo callers[] = {{}, {.kind = "page", .origin = "file:/x.html"}, {.label = "a \"b\"\n\u2028"}};
  for (const CallerInfo& who : callers) {
    for (const char* args : {"", "{}", "{\"q\":\"<&>\"}"}) {
      Message m{.type = "invoke", .id = "0a\"1", .op = "r\u00e9n", .args = args, .caller = CallerJSON(who)};
      EXPECT_EQ(InvokeLine(m.id, m.op, m.args, who), EncodeLine(m)) << args;
    }
  }
}

TEST(Protocol, DecodesRawValuesAndRefusesWrongTypes) {
  auto m = DecodeLine(R"({"type":"result","id":"a\u0062","ok":true,"value":{"k":[1, 2]},"extra":5})");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->type, "result");
  EXPECT_EQ(m->id, "ab");
  EXPECT_TRUE(m->ok);
  EXPECT_EQ(m->value, R"({"k":[1, 2]})");

  auto failure = DecodeLine(R"({"type":"result","id":"x","message":"no"})");
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->ok);
  EXPECT_EQ(failure->code, "");
  EXPECT_EQ(failure->value, "");

  for (const char* bad : {"not json", "[1]", "\"ready\"", R"({"type":1})", R"({"type":"result","ok":"yes"})",
                          R"({"type":"power_call","caller":[1]})", R"({"type":"ready"} trailing)"}) {
    EXPECT_FALSE(DecodeLine(bad)) << bad;
  }
}

}  // namespace
}  // namespace fernwick::svcrun
