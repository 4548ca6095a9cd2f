// A core serving "notes" with the fake live-room service attached (started
// through FERNWICK_SERVICE_CMD), and the ways the consultation tests drive
// it: page saves as a tab sends them, calls to the control interface with
// the secret the core gave the service, the fake's script and its records.
#pragma once

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/http/client.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/service_core.h"

namespace fernwick::testing {

inline constexpr std::string_view kPageA = "<!doctype html>\n<html><body><p>a</p></body></html>\n";

// A JSON string literal of text.
inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// A bytes value of text.
inline std::string Utf8(std::string_view text) { return R"({"encoding":"utf8","data":)" + Quoted(text) + "}"; }

struct CtlAnswer {
  int status = 0;
  std::string body;
  http::Header header;
};

class ConsultTest : public ServiceCoreTest {
 protected:
  void WriteFiles() override {
    WriteText(notes + "/a.html", kPageA);
    WriteText(notes + "/a.txt", "text");
  }

  // The fake's answers from now on (the routes object of its script).
  void Script(const std::string& routes) { WriteText(data + "/script.json", R"({"routes":)" + routes + "}"); }

  // A page load as a tab makes it; gives the page's save token.
  std::string Token(const std::string& rel) {
    RawAnswer page = Request(port, H, "/" + rel, "GET", "Sec-Fetch-Dest: document\r\n");
    std::string token;
    RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]+)")re", &token);
    return token;
  }
  // A save of rel as the page's script sends it (extra: more header lines).
  RawAnswer Save(const std::string& rel, const std::string& body, const std::string& extra = "") {
    const std::string token = Token(rel);
    EXPECT_FALSE(token.empty()) << rel;
    const std::string head = fmt::format(
        "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\n"
        "Sec-Fetch-Site: same-origin\r\nContent-Type: text/html; charset=utf-8\r\n{}Content-Length: {}\r\n\r\n",
        token, H, H, extra, body.size());
    return ParseAnswer(RawExchange(port, head + body, 30000));
  }
  CtlAnswer Ctl(const std::string& method, const std::string& path, std::string body = {}) {
    http::ClientRequest req;
    req.method = method;
    req.url = ctl + path;
    req.header.Set("Authorization", "Bearer " + secret);
    req.timeout = std::chrono::seconds(30);
    if (!body.empty() || method == "POST") {
      req.body = std::move(body);
      req.content_length = static_cast<int64_t>(req.body.size());
    }
    auto resp = client.Do(req);
    if (!resp) return {0, resp.error().message(), {}};
    CtlAnswer a{(*resp)->status, "", (*resp)->header};
    a.body = (*resp)->ReadBody().value_or("<read failed>");
    return a;
  }

  // The fake's records (raw lines) of requests to exactly path.
  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(ReadText(data + "/requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
      auto v = json::Read(line);
      if (v && (*v)["path"].StringOr("") == path) out.push_back(line);
    }
    return out;
  }
  std::vector<json::Value> Records(const std::string& path) {
    std::vector<json::Value> out;
    for (const std::string& line : Lines(path)) out.push_back(*json::Read(line));
    return out;
  }
  // Waits (up to 30 s) until the fake has n records of path.
  bool WaitRecords(const std::string& path, size_t n) {
    for (int i = 0; i < 1500; ++i) {
      if (Lines(path).size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The event stream from the start until a frame holding want arrives
  // (empty when it does not within 30 s).
  std::string EventsUntil(const std::string& want) {
    http::ClientRequest events;
    events.url = ctl + "/v1/events?since=" + epoch + ":0";
    events.header.Set("Authorization", "Bearer " + secret);
    events.timeout = std::chrono::seconds(30);
    auto stream = client.Do(events);
    if (!stream) return "";
    std::string got;
    char buf[4096];
    while (got.find(want) == std::string::npos) {
      auto n = (*stream)->body().Read(buf, sizeof buf);
      if (!n || *n == 0) return "";
      got.append(buf, *n);
    }
    return got;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  http::Client client;
};

}  // namespace fernwick::testing
