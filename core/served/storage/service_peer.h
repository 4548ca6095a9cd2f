// The check of the peer record that the live-room service offers the host.
//
// The address must be exactly "http://127.0.0.1:" + a port from 1 to 65535,
// optionally followed by "/" and nothing else: no user part, no other host,
// no path, query or fragment. A prefix test alone would pass
// "http://127.0.0.1:80@example.org/" and send consultations off the machine.
// The secret is 64 and the epoch 16 lower-case hexadecimal digits.
#pragma once

#include <string_view>

namespace fernwick::served {

// Whether the live-room service's peer record may be kept.
bool ValidServicePeer(std::string_view address, std::string_view secret, std::string_view epoch);
// Whether address alone is a loopback peer address (see the file comment).
bool ValidServicePeerAddress(std::string_view address);

}  // namespace fernwick::served
