# Puts a .br beside each text file of the site cmake/web/MakeSite.cmake laid out (the page, its
# worker, script and style, the manifest, the loader and the module), at brotli's densest level,
# and checks that each decodes.
# Called with -DSITE -DBROTLI.

include(${CMAKE_CURRENT_LIST_DIR}/KeptCopies.cmake)

file(GLOB names RELATIVE ${SITE} ${SITE}/index.html ${SITE}/sw.js ${SITE}/*.js ${SITE}/*.css ${SITE}/*.webmanifest
     ${SITE}/*.wasm)
list(REMOVE_DUPLICATES names)
if(NOT names)
  message(FATAL_ERROR "no site in ${SITE}: the web build lays it out first")
endif()
foreach(name ${names})
  kept_copy(${SITE}/${name} br ${BROTLI} -q 11 -c)
  execute_process(COMMAND ${BROTLI} -t ${SITE}/${name}.br RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${SITE}/${name}.br does not decode")
  endif()
endforeach()
