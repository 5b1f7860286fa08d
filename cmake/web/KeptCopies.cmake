# kept_copy(FILE KIND COMMAND...): writes FILE.KIND, the output of COMMAND... FILE.
#
# Compressing is most of the site's build time, and a build whose module did not change makes the
# very same bytes: each compressed copy is kept under a hash of what it compresses and of how (the
# compressor program's own bytes and its flags), beside the web libraries (CANDYWORKS_WEB_CACHE,
# default ~/.cache/candyworks-web), and taken from there the next time. A kept copy is tested with
# the compressor's own check (`-t`, which gzip and brotli both take) before it is used, and one that
# does not decode is dropped and made again. Copies no build has asked for in two weeks are dropped.
if(DEFINED ENV{CANDYWORKS_WEB_CACHE})
  set(kept_copies $ENV{CANDYWORKS_WEB_CACHE}/compressed)
else()
  set(kept_copies $ENV{HOME}/.cache/candyworks-web/compressed)
endif()
file(MAKE_DIRECTORY ${kept_copies})
execute_process(COMMAND find ${kept_copies} -type f -mtime +14 -delete)

function(kept_copy file kind)
  list(GET ARGN 0 compressor)
  file(SHA256 ${file} input)
  file(SHA256 ${compressor} program)
  string(SHA256 digest "${input} ${program} ${ARGN}")
  set(copy ${kept_copies}/${digest}.${kind})
  if(EXISTS ${copy})
    execute_process(COMMAND ${compressor} -t ${copy} RESULT_VARIABLE broken OUTPUT_QUIET ERROR_QUIET)
    if(broken)
      message(STATUS "kept copy ${copy} does not decode: made again")
      file(REMOVE ${copy})
    else()
      file(TOUCH_NOCREATE ${copy})
    endif()
  endif()
  if(NOT EXISTS ${copy})
    string(RANDOM LENGTH 8 part)
    set(part ${copy}.${part}.part)
    execute_process(COMMAND ${ARGN} ${file} OUTPUT_FILE ${part} RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE ${part})
      message(FATAL_ERROR "compressing ${file} (${kind}) failed")
    endif()
    file(RENAME ${part} ${copy})  # whole or not at all, should two builds meet here
  endif()
  configure_file(${copy} ${file}.${kind} COPYONLY)
endfunction()
