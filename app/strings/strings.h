// The desktop app's texts for people: one table, grouped by the screen or
// feature that shows them (strings::Quit::keepOpen,
// strings::Request::installTitle(app)). Static texts are the generated
// constants of app/strings/texts.h, made from the data file texts.tsv;
// formatting functions build their text from fixed pieces and their
// arguments only (no run-time format strings, nothing that depends on the
// locale), declared in one header per group. English only. Including this
// header gives the whole table.
#pragma once

#include "app/strings/apps.h"
#include "app/strings/history.h"
#include "app/strings/menu.h"
#include "app/strings/notify.h"
#include "app/strings/open.h"
#include "app/strings/panel.h"
#include "app/strings/power.h"
#include "app/strings/preview.h"
#include "app/strings/quit.h"
#include "app/strings/request.h"
#include "app/strings/serve_sheet.h"
#include "app/strings/settings.h"
#include "app/strings/sheets.h"
#include "app/strings/team_setup.h"
#include "app/strings/texts.h"
#include "app/strings/updates.h"
