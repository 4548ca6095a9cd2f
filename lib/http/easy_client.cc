#include "lib/http/easy_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace http {

namespace {

struct Exchange {
  EasyAnswer answer;
  size_t limit = 0;
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    size_t sp = line.find(' ');
    x->answer.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    x->answer.header = Header();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    x->answer.header.Add(line.substr(0, colon), v);
  }
  return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t room = x->limit - std::min(x->limit, x->answer.body.size());
  x->answer.body.append(data, std::min(room, size * n));
  return size * n;
}

}  // namespace

EasyClient::EasyClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  easy_ = curl_easy_init();
}

EasyClient::~EasyClient() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

base::Result<EasyAnswer> EasyClient::Post(const std::string& url, const Header& header, const std::string& body,
                                          std::chrono::milliseconds timeout, size_t body_limit) {
  auto* easy = static_cast<CURL*>(easy_);
  if (!easy) return base::Fail("http: could not start a transfer");
  Exchange x;
  x.limit = body_limit;
  curl_easy_reset(easy);  // keeps the open connection
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "fernwick");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : header.fields()) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(easy);
  curl_slist_free_all(headers);
  if (rc == CURLE_OPERATION_TIMEDOUT) return base::Fail(fmt::format("http: POST {}: timed out", url), base::kTimeout);
  if (rc != CURLE_OK) return base::Fail(fmt::format("http: POST {}: {}", url, curl_easy_strerror(rc)));
  return std::move(x.answer);
}

}  // namespace http
