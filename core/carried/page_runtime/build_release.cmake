# Builds the carried page runtime release from its sources.
#   cmake -DSRC_DIR=<runtime sources> -DHOST_HEADER=<runtime_url.h> -DOUT_DIR=<asset tree>
#         -DWORK_DIR=<scratch folder> [-DESBUILD=<esbuild program>] -P build_release.cmake
# Writes OUT_DIR/lock.json, OUT_DIR/VERSION/offline-manifest.json and every
# release file under OUT_DIR/VERSION: the sources (with the hosted runtime
# host put in for @WISP_HOSTED_HOST@), wisp.js (the whole runtime in one
# minified script that loads nothing more, as a classic script or a module,
# and whose text may stand inside a page's script element),
# wisp.standalone.js (every module of src/ in one readable classic script)
# and one small script per runtime name this release does not carry, which
# logs once that it is not available. Without the bundler (ESBUILD empty or
# missing), wisp.js is the readable one-file script.
set(VERSION "1.32.1")
# The modules of src/ in the order the single-file bundle needs them.
set(MODULES config.js runtime-urls.js save-schedule.js save-answers.js save-words.js save-body.js save-post.js echo-text.js edit-filter.js banner.js saver.js
    page-merge.js live-frames.js live-channel.js live-copies.js data-api.js main.js)
set(UNAVAILABLE wisp-data.js wisp-dom.js wisp-events.js wisp-internals.js wisp-options.js wisp-router.js wisp-ui.js
    wisp-utils.js all.js analytics.js quarl.js)

file(STRINGS ${HOST_HEADER} host_line REGEX "kHostedHost = \"[^\"]+\"")
string(REGEX REPLACE ".*kHostedHost = \"([^\"]+)\".*" "\\1" HOST "${host_line}")
if(HOST STREQUAL "" OR HOST STREQUAL "${host_line}")
  message(FATAL_ERROR "wispruntime: no kHostedHost in ${HOST_HEADER}")
endif()

set(rel ${OUT_DIR}/${VERSION})
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${rel})

file(GLOB_RECURSE sources RELATIVE ${SRC_DIR} ${SRC_DIR}/*)
list(REMOVE_ITEM sources package.json)
foreach(f ${sources})
  file(READ ${SRC_DIR}/${f} text)
  string(REPLACE "@WISP_HOSTED_HOST@" "${HOST}" text "${text}")
  file(WRITE ${rel}/${f} "${text}")
endforeach()

# The bundle: each module without its import lines and export keywords, in
# one function scope, then the runtime's start.
set(bundle "// WispJS ${VERSION}, every module in one file.\n(function () {\n\"use strict\";\n")
foreach(m ${MODULES})
  if(NOT EXISTS ${rel}/src/${m})
    message(FATAL_ERROR "wispruntime: the module src/${m} is missing")
  endif()
  file(READ ${rel}/src/${m} text)
  string(REGEX REPLACE "(^|\n)import [^\n]*" "\\1" text "${text}")
  string(REGEX REPLACE "(^|\n)export " "\\1" text "${text}")
  string(APPEND bundle "// src/${m}\n${text}")
endforeach()
string(APPEND bundle "start(window);\n})();\n")
file(WRITE ${rel}/wisp.standalone.js "${bundle}")

# wisp.js: the same modules bundled and minified by esbuild.
if(ESBUILD AND EXISTS "${ESBUILD}")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(WRITE ${WORK_DIR}/entry.js "import { start } from \"${rel}/src/main.js\";\nstart(window);\n")
  execute_process(
    COMMAND ${ESBUILD} ${WORK_DIR}/entry.js --bundle --minify --format=iife --target=es2020 --charset=utf8
            --legal-comments=none --log-level=warning --outfile=${WORK_DIR}/wisp.js
    RESULT_VARIABLE esbuild_status)
  if(NOT esbuild_status EQUAL 0)
    message(FATAL_ERROR "wispruntime: esbuild could not bundle the runtime (${esbuild_status})")
  endif()
  file(READ ${WORK_DIR}/wisp.js minified)
  # Serving may put wisp.js inside a page's script element: esbuild writes
  # "</script" as "<\/script", and "<!--" (only in strings and regular
  # expressions of its output, where the escape means the same) is written
  # \x3C!-- here, so the element ends at its own end tag.
  string(REPLACE "<!--" "\\x3C!--" minified "${minified}")
  string(TOLOWER "${minified}" lowered)
  string(FIND "${lowered}" "</script" script_end)
  if(NOT script_end EQUAL -1)
    message(FATAL_ERROR "wispruntime: wisp.js holds </script at ${script_end}")
  endif()
  file(WRITE ${rel}/wisp.js "// WispJS ${VERSION}\n${minified}")
else()
  message(STATUS "wispruntime: no esbuild (scripts/setup installs it); wisp.js is the unminified bundle")
  file(WRITE ${rel}/wisp.js "${bundle}")
endif()

foreach(name ${UNAVAILABLE})
  file(WRITE ${rel}/${name} "(function () {\n  \"use strict\";\n  const seen = (window.__wispUnavailable = window.__wispUnavailable || {});\n  if (seen[\"${name}\"]) return;\n  seen[\"${name}\"] = true;\n  console.warn(\"wisp: ${name} is not available in runtime ${VERSION}\");\n})();\n")
endforeach()

# The release index and the lock record.
file(GLOB_RECURSE files RELATIVE ${rel} ${rel}/*)
list(SORT files)
set(entries "")
foreach(f ${files})
  file(SIZE ${rel}/${f} size)
  if(size EQUAL 0)
    message(FATAL_ERROR "wispruntime: ${VERSION}/${f} is empty")
  endif()
  file(SHA256 ${rel}/${f} digest)
  if(f MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(f MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(f MATCHES "\\.md$")
    set(type "text/markdown; charset=utf-8")
  else()
    message(FATAL_ERROR "wispruntime: no media type for ${VERSION}/${f}")
  endif()
  if(NOT entries STREQUAL "")
    string(APPEND entries ",\n")
  endif()
  string(APPEND entries "    \"${f}\": {\"sha256\": \"${digest}\", \"type\": \"${type}\", \"bytes\": ${size}, \"source\": \"${f}\"}")
endforeach()
file(WRITE ${rel}/offline-manifest.json
     "{\n  \"schema\": 1,\n  \"version\": \"${VERSION}\",\n  \"files\": {\n${entries}\n  },\n  \"aliases\": {}\n}\n")
file(WRITE ${OUT_DIR}/lock.json "{\n  \"selected\": \"${VERSION}\",\n  \"versions\": [\"${VERSION}\"]\n}\n")
