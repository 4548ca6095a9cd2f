#include "app/screens/sample_app.h"

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/preview/sample_host.h"
#include "lib/base/clock.h"

namespace fernwick::app::screens {

struct SampleApp::Parts {
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<preview::SampleHost> host;
  std::shared_ptr<appmodel::AppModel> model;
  std::optional<std::string> itemID;
};

SampleApp::SampleApp(model::Persona persona, const ScreenEntry& entry) : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  p.host = std::make_shared<preview::SampleHost>(p.loop, persona);
  p.model = appmodel::AppModel::Make(p.loop, p.host, p.host->current());
  if (entry.route) p.model->setRoute(*entry.route);
  if (entry.sheet) p.model->setSheet(*entry.sheet);
  if (entry.overlay && p.host->canToggle(*entry.overlay) && !p.host->isOn(*entry.overlay))
    p.host->toggle(*entry.overlay);
  if (entry.fixture) p.host->adjust(entry.fixture);
  if (entry.request) p.itemID = p.host->addSampleRequest(*entry.request).id;
}

SampleApp::~SampleApp() = default;

const std::shared_ptr<appmodel::AppModel>& SampleApp::model() const { return parts_->model; }
loop::Loop& SampleApp::loop() { return parts_->loop; }
const std::optional<std::string>& SampleApp::itemID() const { return parts_->itemID; }
void SampleApp::advance(double seconds) { parts_->loop.Advance(parts_->clock, loop::Seconds(seconds)); }

}  // namespace fernwick::app::screens
