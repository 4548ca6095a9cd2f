// The fixed tables and text rules the command side shares: the argument
// keys of the dashboard's grant and direct actions, the notices of the
// Recovered changes page, the settings of the wire command's clients, the
// document part of a site path and the escaping of a script body put into a
// page. Read-only after start.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::appcore {

// The argument keys a power-granting dashboard action may carry (it starts
// as a question to the person); null for a type outside the table.
const std::vector<std::string_view>* DashboardGrantKeys(std::string_view type);
// The argument keys of the dashboard's direct actions; null outside the table.
const std::vector<std::string_view>* DashboardDirectKeys(std::string_view type);
// The notice the Recovered changes page shows for an action's result word;
// "" for "revealed" and for a word outside the table.
std::string_view RecoveredNotice(std::string_view word);
// The wire command's two loopback clients share one transport: a
// connection made within 2 s and the answer's header within 5 s, with no
// proxy and no compression, and a redirect answer returned as it is (never
// followed). The client that sends frames has 10 s per request; the one
// that follows event streams has no limit.
struct WireClientSettings {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds header_wait;
  std::chrono::milliseconds request_limit;  // 0: none
};
inline constexpr WireClientSettings kWireSendClient{std::chrono::seconds(2), std::chrono::seconds(5),
                                                    std::chrono::seconds(10)};
inline constexpr WireClientSettings kWireStreamClient{std::chrono::seconds(2), std::chrono::seconds(5),
                                                      std::chrono::milliseconds(0)};

// The document part of a site path: the shortest leading part (after one
// leading "/") ending in ".html" or ".fernwick" in any case and followed by
// the end or "/"; none for "", for "_/..." and for paths without one.
std::optional<std::string_view> DocumentPart(std::string_view site_path);
// A script body made safe to put inside a script element: line ends as
// "\n", every "</script" (any case) as "<\/script", and, when "<script"
// still occurs, every "<!--" as "<\!--".
std::string EscapeScriptBody(std::string_view body);

}  // namespace fernwick::appcore
