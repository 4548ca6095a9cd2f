# Packs the service archive the second link of the program carries: `node`,
# a launcher that runs Debian's node, the test stand-in of the program as
# app/main.cjs and a placeholder app/svc.cjs, as a gzip-compressed tar, and
# its checksum line "<sha256> <size>\n".
#   cmake -DFAKE=<service_fake.cjs> -DOUT=<folder> -P pack_service.cmake
set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/app)
file(WRITE ${stage}/node "#!/bin/sh\nexec /usr/bin/node \"$@\"\n")
file(CHMOD ${stage}/node PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
configure_file(${FAKE} ${stage}/app/main.cjs COPYONLY)
file(WRITE ${stage}/app/svc.cjs "'use strict';\n// The background services' runner script has no part in these tests.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/service.tgz --mtime=2024-01-01 node app
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "could not pack the service archive: ${packed}")
endif()
file(SHA256 ${OUT}/service.tgz digest)
file(SIZE ${OUT}/service.tgz size)
file(WRITE ${OUT}/service.sum "${digest} ${size}\n")
