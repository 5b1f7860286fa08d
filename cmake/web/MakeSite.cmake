# Lays out the folder that candyworks-cloud --web serves, after each link of the web build:
#   index.html                 the page (never cached without asking: it names the files below)
#   candyworks.HASH.js/.wasm   the loader and the module, named after their content so a browser
#                              may keep them for good; a new build gets new names
# each beside a .gz (and a .br where Debian's brotli is installed) for browsers that accept them.
# Called with -DBUILD_DIR -DSITE -DSHELL -DGZIP [-DBROTLI].

file(MAKE_DIRECTORY ${SITE})
file(GLOB stale ${SITE}/candyworks.*)
if(stale)
  file(REMOVE ${stale})
endif()

set(names)
foreach(ext js wasm)
  file(SHA256 ${BUILD_DIR}/candyworks.${ext} digest)
  string(SUBSTRING ${digest} 0 12 digest)
  set(name_${ext} candyworks.${digest}.${ext})
  configure_file(${BUILD_DIR}/candyworks.${ext} ${SITE}/${name_${ext}} COPYONLY)
  list(APPEND names ${name_${ext}})
endforeach()
file(SIZE ${BUILD_DIR}/candyworks.wasm wasm_bytes)

file(READ ${SHELL} page)
string(REPLACE "@CANDYWORKS_SCRIPT@" ${name_js} page "${page}")
string(REPLACE "@CANDYWORKS_WASM@" ${name_wasm} page "${page}")
string(REPLACE "@CANDYWORKS_WASM_BYTES@" ${wasm_bytes} page "${page}")
file(WRITE ${SITE}/index.html "${page}")
list(APPEND names index.html)

foreach(name ${names})
  execute_process(COMMAND ${GZIP} -9 -n -k -f ${SITE}/${name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${name} failed")
  endif()
  if(BROTLI)
    execute_process(COMMAND ${BROTLI} -q 11 -f -o ${SITE}/${name}.br ${SITE}/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "brotli ${name} failed")
    endif()
  endif()
endforeach()
