#include "core/apps/bridge/fixture_testing.h"

#include <fmt/format.h>

#include "core/apps/declaration/parse.h"
#include "core/apps/store/open.h"
#include "core/trust/code_identity/codeset.h"

namespace fernwick::appbridge::testing {

pageapps::SendFn Window::Sender() {
  return [this](const pageapps::Frame& f) {
    std::lock_guard lock(mu_);
    frames_.push_back(f);
    cv_.notify_all();
    return true;
  };
}

std::vector<pageapps::Frame> Window::WaitFor(size_t n) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= n; });
  return frames_;
}

std::vector<pageapps::Frame> Window::Frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

pageapps::Frame Window::ReplyTo(const std::string& id) {
  std::unique_lock lock(mu_);
  pageapps::Frame out;
  cv_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const auto& f : frames_) {
      if (f.type == "reply" && f.id == id) {
        out = f;
        return true;
      }
    }
    return false;
  });
  return out;
}

size_t Window::Count(const std::string& type, const std::string& name) {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& f : frames_) n += f.type == type && (name.empty() || f.name == name);
  return n;
}

pageapps::Frame Page(const std::string& load, const std::string& served) {
  pageapps::Frame f;
  f.type = "page";
  f.id = load;
  f.served = served;
  return f;
}

pageapps::Frame Call(const std::string& id, const std::string& power, const std::string& method, bool user) {
  pageapps::Frame f;
  f.type = "call";
  f.id = id;
  f.power = power;
  f.method = method;
  f.user = user;
  return f;
}

std::string AppPage(const std::string& can, const std::string& script) {
  return fmt::format(
      R"(<html><head><script type="text/x-wisp-app">{{"window":{{"width":800}},"can":{}}}</script></head>)"
      R"(<body><script>{}</script></body></html>)",
      can, script);
}

std::string CodeOf(const std::string& page) {
  auto set = codeset::Of(page);
  return set ? set->HashV2 : "";
}

BridgeTest::BridgeTest() {
  auto stores = pageapps::Open(dir_.path());
  EXPECT_TRUE(stores) << stores.error().message();
  host_ = std::make_shared<appshost::Host>(std::move(*stores));
  questions_ = std::make_unique<confirm::Registry>(nullptr);
  Env env;
  env.config_dir = dir_.path();
  env.host = host_.get();
  env.questions = questions_.get();
  env.apps_on = [this] { return apps_on_; };
  env.shared_on = [this](const std::string&) { return shared_; };
  env.log_app = [this](const std::string&, pageapps::Activity a) {
    std::lock_guard lock(served_mu_);
    logged_.push_back(std::move(a));
  };
  env.claim_served = [this](const std::string& token, const std::string& path) -> std::optional<pageapps::Loaded> {
    std::lock_guard lock(served_mu_);
    auto it = served_.find(token);
    if (it == served_.end() || it->second.Path != path) return std::nullopt;
    pageapps::Loaded l = it->second;
    served_.erase(it);
    return l;
  };
  bridge_ = std::make_unique<Bridge>(std::move(env));
}

BridgeTest::~BridgeTest() {
  questions_->Stop();
  bridge_->Stop();
}

pageapps::Record BridgeTest::Install(const std::string& owner, const std::string& page, bool accept) {
  pageapps::Record r;
  r.id = fmt::format("{:016x}", 0xa000 + next_++);
  r.name = "App " + r.id.substr(12);
  r.document_path = dir_.Sub(r.id + ".html");
  r.owner = owner;
  if (accept) r.code.Accept(CodeOf(page));
  EXPECT_TRUE(host_->stores().apps->Put(r));
  WriteDocument(r, page);
  return r;
}

void BridgeTest::WriteDocument(const pageapps::Record& r, const std::string& page) {
  EXPECT_TRUE(base::WriteFile(r.document_path, page));
}

std::string BridgeTest::Serve(const pageapps::Record& r, const std::string& page) {
  pageapps::Loaded l{.Path = r.document_path, .Hash = CodeOf(page)};
  if (auto d = pageapps::ParseDeclaration(page)) l.Can = d->Powers();
  std::lock_guard lock(served_mu_);
  std::string token = fmt::format("t{}", served_.size() + 100 * next_++);
  served_[token] = std::move(l);
  return token;
}

std::shared_ptr<AppSession> BridgeTest::Open(const pageapps::Record& r, Window& w) {
  auto s = bridge_->OpenAppSession(4242, w.Sender(), r);
  return std::static_pointer_cast<AppSession>(s);
}

std::optional<confirm::Pending> BridgeTest::WaitQuestion(const std::string& kind) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& p : questions_->Pending()) {
      if (p.ask.kind == kind) return p;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace fernwick::appbridge::testing
