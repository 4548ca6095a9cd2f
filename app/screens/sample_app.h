// The app model over the sample host, on a loop whose clock moves only when
// told, with a catalogue entry's view state applied: its settings route, its
// sheet and its sample situation. Plain C++, so that the model's types
// compile here and not in the toolkit's units.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/loop/loop.h"
#include "app/model/screen_enums.h"
#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class SampleApp {
 public:
  SampleApp(model::Persona persona, const ScreenEntry& entry);
  ~SampleApp();
  SampleApp(const SampleApp&) = delete;
  SampleApp& operator=(const SampleApp&) = delete;

  const std::shared_ptr<appmodel::AppModel>& model() const;
  loop::Loop& loop();
  // The waiting item of the entry's sample question, if it asks one.
  const std::optional<std::string>& itemID() const;
  // Moves the clock by seconds, running what falls due on the way.
  void advance(double seconds);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace fernwick::app::screens
