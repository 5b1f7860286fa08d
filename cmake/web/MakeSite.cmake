# Lays out the folder that candyworks-cloud --web serves, after each link of the web build:
#   index.html                 the page (never cached without asking: it names the files below)
#   candyworks.HASH.js/.wasm   the loader and the module, named after their content so a browser
#                              may keep them for good; a new build gets new names
# each beside a .gz for browsers that accept it. The .br copies come after, from
# cmake/web/BrotliSite.cmake (a target of its own: brotli's densest level takes about 12 s for the
# module, and the test command plays the site meanwhile).
# Called with -DBUILD_DIR -DSITE -DSHELL -DGZIP.

include(${CMAKE_CURRENT_LIST_DIR}/KeptCopies.cmake)

file(MAKE_DIRECTORY ${SITE})
# What an earlier build left, its page's compressed copies included: they name its module.
file(GLOB stale ${SITE}/candyworks.* ${SITE}/index.html.*)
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
  kept_copy(${SITE}/${name} gz ${GZIP} -9 -n -c)
endforeach()
