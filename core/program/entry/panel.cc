#include "core/program/entry/panel.h"

#include <unistd.h>

#include <string>

#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::fernwick {

int RunPanelChild() {
  json::Object event;
  event.Set("event", "exit");  // "detail" is left out when empty
  std::string line = json::Write(json::Value(std::move(event))).value_or("{}") + "\n";
  [[maybe_unused]] ssize_t n = ::write(1, line.data(), line.size());
  return 1;
}

}  // namespace fernwick::fernwick
