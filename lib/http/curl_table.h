// The functions of libcurl that Client calls, resolved from "libcurl.so.4"
// the first time a Client is made. No program is linked with libcurl (and
// the many libraries it brings), so starting one that never fetches, such
// as every command of the command line, does not load them.
//
// Members are named for the C functions without their "curl_" prefix:
// table.easy_setopt is curl_easy_setopt.
#pragma once

#include <curl/curl.h>

#include "lib/base/error.h"

namespace libcurl {

#define FW_CURL_FUNCTIONS(X) \
  X(easy_cleanup)            \
  X(easy_getinfo)            \
  X(easy_init)               \
  X(easy_setopt)             \
  X(easy_strerror)           \
  X(global_init)             \
  X(multi_add_handle)        \
  X(multi_cleanup)           \
  X(multi_info_read)         \
  X(multi_init)              \
  X(multi_perform)           \
  X(multi_poll)              \
  X(multi_remove_handle)     \
  X(multi_wakeup)            \
  X(share_cleanup)           \
  X(share_init)              \
  X(share_setopt)            \
  X(slist_append)            \
  X(slist_free_all)

// One pointer per function, typed by the function's own declaration.
struct CurlTable {
#define FW_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  FW_CURL_FUNCTIONS(FW_CURL_MEMBER)
#undef FW_CURL_MEMBER
};

// The table, loaded, resolved and globally initialised once (later calls
// answer the first outcome); "cannot load libcurl.so.4: ..." when the
// library or one of its functions is missing.
base::Result<const CurlTable*> Curl();

}  // namespace libcurl
