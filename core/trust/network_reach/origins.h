// Network origins as a page's reach records them: plain origins
// ("https://host.test:8443", lower case, nothing after the port) and
// wildcard origins ("https://*.host.test", every host below that host).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::netlimit {

// A well-formed plain or wildcard origin; a wildcard over a public suffix
// (com, co.uk) is not.
bool ValidOrigin(std::string_view origin);
// True when the allowed list names the origin, itself or through a wildcard.
bool Allows(const std::vector<std::string>& allowed, std::string_view origin);
// The list with the companions of its origins added (a font stylesheet
// service brings its font-file host, and the like), sorted, without repeats.
std::vector<std::string> Companions(std::vector<std::string> origins);
// True for loopback literals: 127.x, ::1, 0.0.0.0 (brackets allowed).
bool LoopbackLiteral(std::string_view host);
// True for localhost, names under .localhost and loopback literals.
bool LocalHost(std::string_view host);

}  // namespace fernwick::netlimit
