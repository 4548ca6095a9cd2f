#include "lib/http/client.h"

#include <cstdlib>

#include "lib/http/curl_table.h"

#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace http {

struct ClientResponse::Transfer {
  std::mutex mu;
  std::condition_variable cv;
  // Set by the transfer thread.
  bool header_done = false;
  bool finished = false;
  int status = 0;
  std::string status_text;
  Header header;
  std::deque<std::string> chunks;
  size_t buffered = 0;
  std::optional<base::Error> error;
  bool refused = false;
  std::string refused_addr;
  // Set by the reader side.
  bool abandoned = false;
  bool cancelled = false;

  CURLM* multi = nullptr;
  std::shared_ptr<void> keep;  // the client's shared cache, used by the transfer
  std::thread thread;
  uint64_t ctx_cb = 0;
  base::Context ctx;
  size_t max_buffered = 0;
  DialCheck dial_check;
  curl_slist* resolve = nullptr;  // fixed name lookups, freed with the transfer

  // What the transfer thread needs of the request (which may be gone).
  std::string method;
  std::string url;
  bool follow_redirects = false;
  std::chrono::milliseconds idle_timeout{0};
  std::chrono::milliseconds header_timeout{0};
  std::chrono::steady_clock::time_point last_byte;  // under mu
  bool has_body = false;
  bool body_sent = false;  // under mu: the read callback gave the body's end
  std::chrono::steady_clock::time_point sent_at{};  // the transfer thread's own
  std::string body;
  Reader* body_reader = nullptr;
  size_t body_off = 0;

  // A transfer on the caller's thread (on_caller_thread): driven by Do and
  // the body's reads; its handles are kept here until it ends.
  bool on_caller = false;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string pending;     // body that came before a reader asked for it
  size_t pending_off = 0;
  std::string* sink = nullptr;  // ReadBodyInto's string: body is written there
  size_t sink_limit = 0;
};

namespace {

using Transfer = ClientResponse::Transfer;

// The loaded libcurl: called only where a transfer runs, which a Client
// starts only once the table has loaded.
const libcurl::CurlTable& C() { return **libcurl::Curl(); }

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::lock_guard lk(t->mu);
  t->last_byte = std::chrono::steady_clock::now();
  if (line.starts_with("HTTP/")) {
    // A new answer (after 100 Continue or a followed redirect) starts over.
    size_t sp = line.find(' ');
    t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    std::string_view reason = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    reason.remove_prefix(std::min<size_t>(3, reason.size()));
    while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
    while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
    t->status_text = reason.empty() ? std::string(StatusText(t->status)) : std::string(reason);
    t->header = Header();
  } else if (line.empty()) {
    // The header ends; interim and followed answers are not the final one.
    bool redirect = t->follow_redirects && t->status >= 300 && t->status < 400 && t->header.Has("Location");
    if (t->status >= 200 && !redirect) {
      t->header_done = true;
      t->cv.notify_all();
    }
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    t->header.Add(line.substr(0, colon), v);
  }
  return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::unique_lock lk(t->mu);
  if (t->on_caller) {
    // Nobody to hand it to: kept for the reader on this thread, or written
    // straight into ReadBodyInto's string up to its limit.
    t->header_done = true;
    t->last_byte = std::chrono::steady_clock::now();
    if (!t->sink) {
      t->pending.append(data, size * n);
      return size * n;
    }
    size_t k = std::min(size * n, t->sink_limit - t->sink->size());
    t->sink->append(data, k);
    if (k < size * n) t->abandoned = true;  // the rest is not wanted
    return k;
  }
  t->cv.wait(lk, [&] { return t->buffered < t->max_buffered || t->abandoned || t->cancelled; });
  if (t->abandoned || t->cancelled) return 0;  // aborts the transfer
  t->header_done = true;
  t->last_byte = std::chrono::steady_clock::now();
  t->chunks.emplace_back(data, size * n);
  t->buffered += size * n;
  t->cv.notify_all();
  return size * n;
}

size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t want = size * n;
  size_t k;
  if (t->body_reader) {
    auto got = t->body_reader->Read(buf, want);
    if (!got) return CURL_READFUNC_ABORT;
    k = *got;
  } else {
    k = std::min(want, t->body.size() - t->body_off);
    std::memcpy(buf, t->body.data() + t->body_off, k);
    t->body_off += k;
  }
  if (k == 0 || (!t->body_reader && t->body_off == t->body.size())) {
    std::lock_guard lk(t->mu);
    t->body_sent = true;
  }
  return k;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  if (t->dial_check) {
    char ip[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (addr->family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr->addr);
      inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
      port = ntohs(in->sin_port);
    } else if (addr->family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr->addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
      port = ntohs(in6->sin6_port);
    }
    if (ip[0] == '\0' || !t->dial_check(ip, port)) {
      std::lock_guard lk(t->mu);
      t->refused = true;
      t->refused_addr = ip[0] ? std::string(ip) : std::string("non-IP address");
      return CURL_SOCKET_BAD;
    }
    // A later address of the same name was allowed: an earlier refusal no
    // longer decides how the request ends.
    std::lock_guard lk(t->mu);
    t->refused = false;
  }
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

// Whether the answer's header is overdue: the request went out (the
// connection is ready and the body, if any, handed over) longer than the
// header limit ago. REQUIRES: t.mu held, on the transfer thread.
bool HeaderWaitOver(Transfer& t, CURL* easy) {
  auto now = std::chrono::steady_clock::now();
  if (t.sent_at == std::chrono::steady_clock::time_point{}) {
    curl_off_t pretransfer = 0;
    C().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0 || (t.has_body && !t.body_sent)) return false;
    t.sent_at = now;
  }
  return now - t.sent_at >= t.header_timeout;
}

// One turn of the transfer: moves it on as far as it can without waiting.
// Returns false once it has ended (*result then says how).
bool Turn(Transfer& t, CURL* easy, CURLcode* result) {
  int running = 1;
  CURLMcode mc = C().multi_perform(t.multi, &running);
  if (mc != CURLM_OK) {
    *result = CURLE_FAILED_INIT;
    return false;
  }
  int left;
  while (CURLMsg* msg = C().multi_info_read(t.multi, &left))
    if (msg->msg == CURLMSG_DONE) *result = msg->data.result;
  std::lock_guard lk(t.mu);
  if (t.cancelled || t.abandoned) {
    *result = CURLE_ABORTED_BY_CALLBACK;
    return false;
  }
  if (running && t.idle_timeout.count() > 0 && std::chrono::steady_clock::now() - t.last_byte >= t.idle_timeout) {
    *result = CURLE_OPERATION_TIMEDOUT;
    return false;
  }
  if (running && t.header_timeout.count() > 0 && !t.header_done && HeaderWaitOver(t, easy)) {
    *result = CURLE_OPERATION_TIMEDOUT;
    return false;
  }
  return running != 0;
}

// Waits for the transfer's sockets (or a wake-up) for at most a second.
void Wait(Transfer& t) { C().multi_poll(t.multi, nullptr, 0, 1000, nullptr); }

// Ends the transfer: its error (none when it was abandoned) and its
// handles freed.
void FinishTransfer(Transfer& t, CURL* easy, curl_slist* headers, CURLcode result) {
  char* url = nullptr;
  C().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  std::string where = fmt::format("{} {}", t.method, url ? url : t.url);
  std::optional<base::Error> err;
  {
    std::lock_guard lk(t.mu);
    if (t.refused && result != CURLE_OK) {
      err = base::Error(fmt::format("http: {}: dial {}: address refused", where, t.refused_addr), kRefusedAddress);
    } else if (t.cancelled || (result != CURLE_OK && t.ctx.Done())) {
      err = base::Error(fmt::format("http: {}: request canceled", where), base::kCanceled);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      err = base::Error(fmt::format("http: {}: timeout", where), base::kTimeout);
    } else if (result != CURLE_OK && !t.abandoned) {
      err = base::Error(fmt::format("http: {}: {}", where, C().easy_strerror(result)));
    }
  }
  C().multi_remove_handle(t.multi, easy);
  C().easy_cleanup(easy);
  C().slist_free_all(headers);
  C().slist_free_all(std::exchange(t.resolve, nullptr));
  if (t.ctx_cb) t.ctx.RemoveOnDone(t.ctx_cb);
  std::lock_guard lk(t.mu);
  t.easy = nullptr;
  t.headers = nullptr;
  t.error = std::move(err);
  t.finished = true;
  t.cv.notify_all();
}

// Runs the transfer to its end on its own thread.
void Run(std::shared_ptr<Transfer> t, CURL* easy, curl_slist* headers) {
  C().multi_add_handle(t->multi, easy);
  CURLcode result = CURLE_OK;
  while (Turn(*t, easy, &result)) Wait(*t);
  FinishTransfer(*t, easy, headers, result);
}

// Moves a transfer on the caller's thread until ready() holds or it ends.
// Nothing is moved while ready() already holds, so what is kept for the
// reader is at most what one turn brings.
template <typename F>
void Drive(Transfer& t, F&& ready) {
  while (t.easy && !ready()) {
    CURLcode result = CURLE_OK;
    if (!Turn(t, t.easy, &result)) {
      FinishTransfer(t, t.easy, t.headers, result);
      return;
    }
    if (!ready()) Wait(t);
  }
}

class BodyStream : public Reader {
 public:
  explicit BodyStream(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (t_->on_caller) return ReadHere(buf, n);
    std::unique_lock lk(t_->mu);
    t_->cv.wait(lk, [&] { return !t_->chunks.empty() || t_->finished; });
    if (t_->chunks.empty()) {
      if (t_->error) return std::unexpected(*t_->error);
      return size_t{0};
    }
    std::string& front = t_->chunks.front();
    size_t k = std::min(n, front.size() - off_);
    std::memcpy(buf, front.data() + off_, k);
    off_ += k;
    if (off_ == front.size()) {
      t_->buffered -= front.size();
      t_->chunks.pop_front();
      off_ = 0;
      t_->cv.notify_all();
    }
    return k;
  }

 private:
  base::Result<size_t> ReadHere(char* buf, size_t n) {
    Transfer& t = *t_;
    Drive(t, [&] { return t.pending_off < t.pending.size(); });
    if (t.pending_off == t.pending.size()) {
      if (t.error) return std::unexpected(*t.error);
      return size_t{0};
    }
    size_t k = std::min(n, t.pending.size() - t.pending_off);
    std::memcpy(buf, t.pending.data() + t.pending_off, k);
    t.pending_off += k;
    if (t.pending_off == t.pending.size()) {
      t.pending.clear();
      t.pending_off = 0;
    }
    return k;
  }

  std::shared_ptr<Transfer> t_;
  size_t off_ = 0;
};

}  // namespace

ClientResponse::ClientResponse(std::shared_ptr<Transfer> t) : t_(std::move(t)), body_(std::make_unique<BodyStream>(t_)) {}

ClientResponse::~ClientResponse() {
  if (t_->on_caller && t_->easy) {
    {
      std::lock_guard lk(t_->mu);
      t_->abandoned = true;
    }
    FinishTransfer(*t_, t_->easy, t_->headers, CURLE_ABORTED_BY_CALLBACK);
  }
  {
    std::lock_guard lk(t_->mu);
    t_->abandoned = true;
    t_->cv.notify_all();
    if (t_->multi) C().multi_wakeup(t_->multi);
  }
  if (t_->thread.joinable()) t_->thread.join();
  CURLM* multi;
  {
    std::lock_guard lk(t_->mu);
    multi = std::exchange(t_->multi, nullptr);
  }
  if (multi) C().multi_cleanup(multi);
}

Reader& ClientResponse::body() { return *body_; }

base::Status ClientResponse::ReadBodyInto(std::string* out, size_t limit) {
  out->clear();
  const std::string announced = header.Get("Content-Length");
  const size_t most = limit + 1;
  size_t room = std::min<size_t>(announced.empty() ? 64 * 1024 : std::strtoull(announced.c_str(), nullptr, 10), limit) + 1;
  if (t_->on_caller) {
    Transfer& t = *t_;
    out->reserve(room);
    out->append(t.pending, t.pending_off, std::min(t.pending.size() - t.pending_off, most));
    t.pending.clear();
    t.pending_off = 0;
    if (out->size() < most && t.easy) {
      {
        std::lock_guard lk(t.mu);
        t.sink = out;
        t.sink_limit = most;
      }
      Drive(t, [&] { return out->size() >= most; });
      std::lock_guard lk(t.mu);
      t.sink = nullptr;
    }
    if (out->size() < most && t.error) return std::unexpected(*t.error);
    return {};
  }
  out->resize(std::max<size_t>(room, 64 * 1024));
  size_t have = 0;
  while (have < most) {
    if (have == out->size()) out->resize(std::min(out->size() * 2, most));
    auto n = body().Read(out->data() + have, std::min(out->size(), most) - have);
    if (!n) {
      out->resize(have);
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    have += *n;
  }
  out->resize(have);
  return {};
}

// The connection cache, name lookups and TLS sessions that the transfers of
// one Client share, each kind under a lock of its own.
struct Client::Shared {
  Shared() {
    share = C().share_init();
    C().share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    C().share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    C().share_setopt(share, CURLSHOPT_USERDATA, this);
    C().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    C().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    C().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() { C().share_cleanup(share); }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data % kLocks].unlock(); }

  static constexpr int kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share = nullptr;
  std::mutex locks[kLocks];
};

Client::Client(ClientOptions o) : opts_(std::move(o)) {
  // Without libcurl every request answers why (Do).
  if (libcurl::Curl()) shared_ = std::make_shared<Shared>();
}

base::Result<std::unique_ptr<ClientResponse>> Client::Do(const ClientRequest& req) const {
  if (auto curl = libcurl::Curl(); !curl) return base::Fail(fmt::format("http: {}", curl.error().message()));
  auto t = std::make_shared<Transfer>();
  t->method = req.method;
  t->url = req.url;
  t->follow_redirects = req.follow_redirects;
  t->idle_timeout = req.idle_timeout;
  t->header_timeout = req.header_timeout;
  t->last_byte = std::chrono::steady_clock::now();
  t->body = req.body;
  t->body_reader = req.body_reader;
  t->ctx = req.context;
  t->max_buffered = opts_.max_buffered;
  t->dial_check = opts_.dial_check;
  if (req.context.Done()) return base::Fail(fmt::format("http: {} {}: request canceled", req.method, req.url), base::kCanceled);

  CURL* easy = C().easy_init();
  if (!easy) return base::Fail("http: could not start a transfer");
  C().easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  C().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A transfer ended while its name is still being looked up does not wait
  // for the lookup (a name server that does not answer held a cancelled
  // request, and so a quit, for as long as the system resolver tries).
  C().easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  C().easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  C().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  C().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  C().easy_setopt(easy, CURLOPT_USERAGENT, opts_.user_agent.c_str());
  if (!opts_.ca_file.empty()) {
    C().easy_setopt(easy, CURLOPT_CAINFO, opts_.ca_file.c_str());
  } else if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env) {
    C().easy_setopt(easy, CURLOPT_CAINFO, env);
  }
  if (!opts_.use_environment_proxy) C().easy_setopt(easy, CURLOPT_PROXY, "");
  C().easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  C().easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  C().easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
  C().easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  C().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  C().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t.get());
  for (const auto& entry : opts_.resolve) t->resolve = C().slist_append(t->resolve, entry.c_str());
  if (t->resolve) C().easy_setopt(easy, CURLOPT_RESOLVE, t->resolve);
  if (req.timeout.count() > 0) C().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.connect_timeout.count() > 0)
    C().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.follow_redirects) {
    C().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    C().easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  }
  bool has_body = req.body_reader != nullptr || !req.body.empty() || req.content_length == 0;
  t->has_body = has_body && req.method != "HEAD";
  t->body_sent = req.body_reader == nullptr && req.body.empty();
  if (req.method == "HEAD") {
    C().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    C().easy_setopt(easy, CURLOPT_POST, 1L);
    C().easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
    C().easy_setopt(easy, CURLOPT_READDATA, t.get());
    int64_t len = req.body_reader ? req.content_length : static_cast<int64_t>(req.body.size());
    C().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
    if (req.method != "POST") C().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method != "GET") {
    C().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.header.fields())
    headers = C().slist_append(headers, (v.empty() ? k + ";" : k + ": " + v).c_str());
  if (!req.header.Has("Expect")) headers = C().slist_append(headers, "Expect:");
  C().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  t->multi = C().multi_init();
  t->keep = shared_;
  // Cancelling the context wakes the transfer loop at once.
  std::weak_ptr<Transfer> weak = t;
  t->ctx_cb = req.context.OnDone([weak] {
    if (auto tt = weak.lock()) {
      std::lock_guard lk(tt->mu);
      tt->cancelled = true;
      tt->cv.notify_all();
      if (tt->multi) C().multi_wakeup(tt->multi);
    }
  });
  if (req.on_caller_thread) {
    t->on_caller = true;
    t->easy = easy;
    t->headers = headers;
    C().multi_add_handle(t->multi, easy);
    Drive(*t, [&] { return t->header_done; });
  } else {
    t->thread = std::thread(Run, t, easy, headers);
  }

  std::unique_lock lk(t->mu);
  t->cv.wait(lk, [&] { return t->header_done || t->finished; });
  if (!t->header_done) {
    base::Error e = t->error.value_or(base::Error("http: no answer"));
    lk.unlock();
    auto drop = std::make_unique<ClientResponse>(t);  // joins the thread
    return std::unexpected(e);
  }
  auto resp = std::make_unique<ClientResponse>(t);
  resp->status = t->status;
  resp->status_text = t->status_text;
  resp->header = t->header;
  return resp;
}

base::Result<std::pair<int, std::string>> Client::Get(std::string_view url, const base::Context& ctx) const {
  ClientRequest req;
  req.url = std::string(url);
  req.context = ctx;
  auto resp = TRY(Do(req));
  std::string body = TRY(resp->ReadBody());
  return std::pair<int, std::string>{resp->status, std::move(body)};
}

}  // namespace http
