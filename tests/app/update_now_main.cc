// The update-now command as the desktop app's program runs it: asks the
// copy of the app that owns the bundle id on the session bus, from the
// folder this program runs from.
#include "app/update/bus_update_now.h"

int main(int argc, char** argv) {
  return fernwick::app::update::RunUpdateNow(std::vector<std::string>(argv + 1, argv + argc), FERNWICK_APP_BUNDLE_ID);
}
