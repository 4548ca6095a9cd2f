// The line protocol between the core and a service's runtime: one JSON
// object per line, in both directions.
//
// Every message is one record; its keys are written in this order, each
// left out when empty (an empty text, false, an empty list, no value):
//   type serviceId serviceName ops powers code id ok op value message
//   power method args caller data stream
// except that a boot always carries "ops" (an empty array when there are
// none) and an invoke always carries "caller" (the empty object when the
// caller has no kind, label or origin). Raw JSON fields (value, args,
// caller, data) travel unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/apps/headless/service.h"
#include "lib/base/error.h"

namespace fernwick::svcrun {

struct BootOp {
  std::string name;
  std::string label;
};

struct Message {
  std::string type;
  std::string service_id, service_name;
  std::vector<BootOp> ops;
  std::vector<std::string> powers;
  std::string code;
  std::string id;
  bool ok = false;
  std::string op;
  std::string value;  // raw JSON; "" no value
  std::string message;
  std::string power, method;
  std::string args;    // raw JSON; "" none
  std::string caller;  // raw JSON object; "" none
  std::string data;    // raw JSON; "" none
  std::string stream;
};

// The line of a message with its line feed.
std::string EncodeLine(const Message& m);

// The boot line of a service: ops sorted by name with their labels, powers
// when declared, the code.
std::string BootLine(const Spec& spec);
// The caller as a JSON object, each empty field left out.
std::string CallerJSON(const CallerInfo& c);
// The invoke line of one call, byte for byte EncodeLine's for the same
// message, written without the message record: it is made at every call.
std::string InvokeLine(std::string_view id, std::string_view op, std::string_view args, const CallerInfo& caller);

// The message of one line (no line feed); an error when the line is no
// JSON object or a known key holds a value of the wrong JSON type. Keys not
// named above are ignored.
base::Result<Message> DecodeLine(std::string_view line);

}  // namespace fernwick::svcrun
