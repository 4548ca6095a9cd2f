// The panel child: the core shows no panel of its own, so the child only
// reports that it ended.
#pragma once

namespace fernwick::fernwick {

// Writes {"event":"exit"} and a line feed to standard output; gives 1.
int RunPanelChild();

}  // namespace fernwick::fernwick
