# Compiles through ccache when it is installed (scripts/install-deps.sh installs it), so a build
# reuses the objects of any earlier build of the same sources, in this checkout or in another one:
# the test command starts from a clean clone and compiles only what changed since the last run.
# __FILE__ names a source relative to the checkout, so objects do not depend on where it is; the
# debug information of a reused object names the checkout that first compiled it.
option(CANDYWORKS_COMPILER_CACHE "Compile through ccache when it is installed" ON)
set(CANDYWORKS_CACHED_COMPILES OFF)
if(CANDYWORKS_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CANDYWORKS_CCACHE ccache)
  if(CANDYWORKS_CCACHE)
    set(launcher ${PROJECT_SOURCE_DIR}/cmake/compiler-cache.sh ${CANDYWORKS_CCACHE} ${PROJECT_SOURCE_DIR})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    set(CANDYWORKS_CACHED_COMPILES ON)
  endif()
endif()
