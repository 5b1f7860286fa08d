# What the folders' CMakeLists link against, for the browser build: the same target names as
# cmake/Dependencies.cmake and the desktop's candyworks_options give, pointing at the libraries
# scripts/web-deps.sh built for WebAssembly (its prefix). So src/ is configured once for both
# builds, each folder leaving out only the files that are the desktop's alone.

set(CANDYWORKS_WEB_PREFIX "$ENV{HOME}/.cache/candyworks-web/prefix" CACHE PATH
    "Where scripts/web-deps.sh installed the libraries built for WebAssembly")
if(NOT EXISTS ${CANDYWORKS_WEB_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "No web libraries in ${CANDYWORKS_WEB_PREFIX}; run scripts/web-deps.sh")
endif()
set(web_prefix ${CANDYWORKS_WEB_PREFIX})

# One set of flags for every file of ours: C++20 with exceptions (the game's services report some
# failures by throwing), no threads (see platform/threads.h), and the floating-point conversions
# the web toolchain's C++ library lacks (src/web/float_charconv.h, read before every file).
add_library(candyworks_options INTERFACE)
target_compile_options(candyworks_options INTERFACE -Wall -Wextra -Wpedantic -fexceptions
                                                    -Wno-deprecated-experimental-coroutine
                                                    -include ${PROJECT_SOURCE_DIR}/src/web/float_charconv.h)
if(CANDYWORKS_WERROR)
  target_compile_options(candyworks_options INTERFACE -Werror)
endif()
target_link_options(candyworks_options INTERFACE -fexceptions)
target_include_directories(candyworks_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# web_library(NAME INCLUDE_DIRS dirs... LIBRARIES names...): an imported target of those headers
# (taken as system headers, as the desktop's packages are) and the prefix's static libraries.
function(web_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "INCLUDE_DIRS;LIBRARIES")
  add_library(${name} INTERFACE IMPORTED)
  list(TRANSFORM ARG_LIBRARIES PREPEND ${web_prefix}/lib/lib)
  list(TRANSFORM ARG_LIBRARIES APPEND .a)
  foreach(library IN LISTS ARG_LIBRARIES)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "${library} is missing; run scripts/web-deps.sh")
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDE_DIRS}"
                                           INTERFACE_LINK_LIBRARIES "${ARG_LIBRARIES}")
endfunction()

set(web_sdl_include ${web_prefix}/include ${web_prefix}/include/SDL2)
web_library(nlohmann_json::nlohmann_json INCLUDE_DIRS ${web_prefix}/include/nlohmann-json)
web_library(PkgConfig::BULLET INCLUDE_DIRS ${web_prefix}/include/bullet
            LIBRARIES BulletDynamics BulletCollision LinearMath)
web_library(PkgConfig::SDL2 INCLUDE_DIRS ${web_sdl_include} LIBRARIES SDL2)
web_library(PkgConfig::SDL2_TTF INCLUDE_DIRS ${web_sdl_include} LIBRARIES SDL2_ttf freetype)
web_library(PkgConfig::SDL2_MIXER INCLUDE_DIRS ${web_sdl_include} LIBRARIES SDL2_mixer)
# The page has no threads: the code that would start one does its work on the main loop instead.
add_library(Threads::Threads INTERFACE IMPORTED)
