# Packs the utility-CSS compiler that the core carries:
#   cmake -DMODULES=<node_modules> -DHEAD=<carried_head.sh> -DOUT=<dir> -P pack_compiler.cmake
# The program is HEAD (its @SKIP@ filled with the byte where the payload
# begins) followed by a gzipped tar of the modules; OUT gets the program
# gzipped ("tailwindcss.gz") and its checksum line ("tailwindcss.sum": the
# SHA-256 of the program, a space, its size, a line feed). Without the
# modules (scripts/setup not run) both files are empty: the build carries
# no compiler. Every step is reproducible: sorted names, fixed times and
# owners, gzip without names or times.
file(MAKE_DIRECTORY ${OUT})
set(gz ${OUT}/tailwindcss.gz)
set(sum ${OUT}/tailwindcss.sum)
if(NOT EXISTS ${MODULES}/@tailwindcss/cli/dist/index.mjs)
  file(WRITE ${gz} "")
  file(WRITE ${sum} "")
  return()
endif()
get_filename_component(real ${MODULES} REALPATH)
set(payload ${OUT}/modules.tar.gz)
execute_process(
  COMMAND tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner
          --exclude=./node_modules --exclude=./.bin -C ${real} -cf - .
  COMMAND gzip -n -9
  OUTPUT_FILE ${payload}
  RESULT_VARIABLE tar_result)
if(NOT tar_result EQUAL 0)
  message(FATAL_ERROR "packing the compiler's modules failed: ${tar_result}")
endif()
file(READ ${HEAD} head)
# The head's length does not depend on the number: it is written with a
# fixed width of ten digits.
string(REPLACE "@SKIP@" "0000000000" probe "${head}")
string(LENGTH "${probe}" head_len)
math(EXPR skip "${head_len} + 1")
string(LENGTH "${skip}" digits)
math(EXPR pad "10 - ${digits}")
string(REPEAT "0" ${pad} zeros)
string(REPLACE "@SKIP@" "${zeros}${skip}" head "${head}")
set(program ${OUT}/tailwindcss)
file(WRITE ${program}.head "${head}")
execute_process(COMMAND cat ${program}.head ${payload} OUTPUT_FILE ${program} RESULT_VARIABLE cat_result)
if(NOT cat_result EQUAL 0)
  message(FATAL_ERROR "assembling the compiler failed")
endif()
file(SHA256 ${program} digest)
file(SIZE ${program} size)
execute_process(COMMAND gzip -n -9 -c ${program} OUTPUT_FILE ${gz} RESULT_VARIABLE gz_result)
if(NOT gz_result EQUAL 0)
  message(FATAL_ERROR "compressing the compiler failed")
endif()
file(WRITE ${sum} "${digest} ${size}\n")
file(REMOVE ${program} ${program}.head ${payload})
