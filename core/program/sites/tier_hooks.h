// The host's document tiers and questions about unknown documents: made at
// start-up, handed to every site as its stranger tests and read test.
#pragma once

#include <string>

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {


// Makes the host's tier judgement, document questions and their registry.
void StartTiers(hoststate::App& a);
// The folder shown for a document: its trusted folder, else its parent.
std::string ShownFolder(hoststate::App& a, const std::string& path);
// Ends what still runs for a refused document: its pending questions and
// the AI edits of it on every site's helper bus.
void SettleRefusedDocument(hoststate::App& a, const std::string& path);

}  // namespace fernwick::flows
