// Where the launcher socket lives and how it is opened.
//
// The socket is <config>/apps/sock while that path is shorter than 100 bytes
// (a Unix socket's path must fit in 108 bytes with room to spare). A longer
// one moves to "fernwick-apps-" and 8 hexadecimal digits of the SHA-256 of
// the configuration folder's path, in $XDG_RUNTIME_DIR (else $TMPDIR, else
// /tmp), the same folder at every start. Since another account can make
// that name first in a shared folder, Listen refuses a socket folder inside
// a folder that other accounts may write to (as /tmp), and uses a folder
// only when it is a real folder (not a link) owned by this user, made 0700.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::pageapps {

std::string SocketPath(const std::string& config);

// Prepares the socket's folder (made 0700 with missing parents, refused
// unless a folder of this user inside a folder only this user may write
// to), removes a stale socket, listens and makes the socket 0600. Gives the
// listening descriptor (the caller closes it).
base::Result<int> Listen(const std::string& path);

}  // namespace fernwick::pageapps
