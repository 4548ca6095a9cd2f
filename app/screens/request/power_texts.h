// The title and body of an installed app's power question: what the app
// asks for, by its power key, and what allowing it means, naming the app
// and what the power concerns (a shortcut's keys, the thing it keeps
// using). Pure functions of the question.
#pragma once

#include <string>

#include "app/model/program_request.h"

namespace fernwick::app::screens::RequestBody {

// For a small power (a key other than "files-keep"), its question; else
// the question of keeping access to the target.
std::string powerTitle(const model::ProgramRequest& request);
// What allowing means; for "menu-bar", whether the app keeps running after
// its window closes follows the action "keep-running".
std::string powerBody(const model::ProgramRequest& request);

}  // namespace fernwick::app::screens::RequestBody
