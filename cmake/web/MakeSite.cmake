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

# Compressing is most of this step (brotli's densest level takes about 12 s for the module), and
# a build whose module did not change makes the very same bytes: each compressed copy is kept
# under the hash of what it compresses, beside the web libraries, and taken from there next time.
# Copies no build has asked for in two weeks are dropped.
if(DEFINED ENV{CANDYWORKS_WEB_CACHE})
  set(kept $ENV{CANDYWORKS_WEB_CACHE}/compressed)
else()
  set(kept $ENV{HOME}/.cache/candyworks-web/compressed)
endif()
file(MAKE_DIRECTORY ${kept})
execute_process(COMMAND find ${kept} -type f -mtime +14 -delete)

set(compressors gz)
if(BROTLI)
  list(APPEND compressors br)
endif()
foreach(name ${names})
  file(SHA256 ${SITE}/${name} digest)
  foreach(kind ${compressors})
    set(copy ${kept}/${digest}.${kind})
    if(EXISTS ${copy})
      file(TOUCH_NOCREATE ${copy})
    else()
      string(RANDOM LENGTH 8 part)
      set(part ${copy}.${part}.part)
      if(kind STREQUAL "gz")
        execute_process(COMMAND ${GZIP} -9 -n -c ${SITE}/${name} OUTPUT_FILE ${part} RESULT_VARIABLE failed)
      else()
        execute_process(COMMAND ${BROTLI} -q 11 -f -o ${part} ${SITE}/${name} RESULT_VARIABLE failed)
      endif()
      if(failed)
        file(REMOVE ${part})
        message(FATAL_ERROR "compressing ${name} (${kind}) failed")
      endif()
      file(RENAME ${part} ${copy})  # whole or not at all, should two builds meet here
    endif()
    configure_file(${copy} ${SITE}/${name}.${kind} COPYONLY)
  endforeach()
endforeach()
