// The desktop app's texts for people: one table, grouped by the screen or
// feature that shows them (strings::Quit::keepOpen,
// strings::Request::installTitle(app)). Static texts are the generated
// constants of app/strings/texts.h, made from the data file texts.tsv;
// formatting functions build their text from fixed pieces and their
// arguments only (no run-time format strings, nothing that depends on the
// locale), declared in one header per group. English only. Including this
// header gives the whole table.
#pragma once

#include "app/strings/account_folder.h"
#include "app/strings/add_folder_sheet.h"
#include "app/strings/advanced.h"
#include "app/strings/apps.h"
#include "app/strings/files.h"
#include "app/strings/folder_page.h"
#include "app/strings/folders.h"
#include "app/strings/general.h"
#include "app/strings/history.h"
#include "app/strings/menu.h"
#include "app/strings/move.h"
#include "app/strings/notify.h"
#include "app/strings/offline.h"
#include "app/strings/open.h"
#include "app/strings/panel.h"
#include "app/strings/power.h"
#include "app/strings/preview.h"
#include "app/strings/program_page.h"
#include "app/strings/programs.h"
#include "app/strings/quit.h"
#include "app/strings/request.h"
#include "app/strings/safari_window.h"
#include "app/strings/serve_sheet.h"
#include "app/strings/setting_texts.h"
#include "app/strings/settings.h"
#include "app/strings/sheets.h"
#include "app/strings/sync.h"
#include "app/strings/team_setup.h"
#include "app/strings/texts.h"
#include "app/strings/trust_sheet.h"
#include "app/strings/updates.h"
