#include "core/program/sites/hidden_recalc.h"

#include "core/data/recalc/runner.h"

namespace fernwick::flows {
namespace {

class SiteRunner : public server::RecalcRunner {
 public:
  explicit SiteRunner(std::shared_ptr<recalc::Runner> r) : r_(std::move(r)) {}
  base::Status Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag) override {
    auto st = r_->Recalculate(ctx, url, etag);
    if (st) return st;
    const std::string& code = st.error().code();
    std::string_view reason = code == recalc::kNoBrowser     ? server::kRecalcNoBrowser
                              : code == recalc::kTimeout     ? server::kRecalcTimeout
                              : code == recalc::kSaveRefused ? server::kRecalcSaveRefused
                              : code == recalc::kPageError   ? server::kRecalcPageError
                                                             : server::kRecalcPageError;
    return base::Fail(st.error().message(), reason);
  }
  std::string HeaderSecret() const override { return r_->HeaderSecret(); }

 private:
  std::shared_ptr<recalc::Runner> r_;
};

}  // namespace

std::shared_ptr<server::RecalcRunner> SiteRecalcRunner(std::shared_ptr<recalc::Runner> runner) {
  return std::make_shared<SiteRunner>(std::move(runner));
}

}  // namespace fernwick::flows
