# The browser build: the same engine, game, platform services and front end, compiled to
# WebAssembly with emscripten and linked into one page. Configured with `emcmake cmake` (see
# scripts/web.sh); the third-party libraries come from scripts/web-deps.sh's prefix.
#
# The game's folders are taken whole by globbing, so a file added there joins the web build as it
# joins the desktop one. Only the pieces that are the desktop's alone stay out: SQLite (the
# browser keeps local keys in its own storage), cpp-httplib (requests go through the browser's
# fetch), the embedded cloud (the page talks to the service that served it) and PNG screenshots.

set(CANDYWORKS_WEB_PREFIX "$ENV{HOME}/.cache/candyworks-web/prefix" CACHE PATH
    "Where scripts/web-deps.sh installed the libraries built for WebAssembly")
if(NOT EXISTS ${CANDYWORKS_WEB_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "No web libraries in ${CANDYWORKS_WEB_PREFIX}; run scripts/web-deps.sh")
endif()
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(BROTLI_EXECUTABLE brotli)
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)  # runs the build's own tools

set(web_src ${PROJECT_SOURCE_DIR}/src)
set(web_prefix ${CANDYWORKS_WEB_PREFIX})

# One set of flags for every file: C++20 with exceptions (the game's services report some
# failures by throwing), no threads (see platform/threads.h).
add_library(web_options INTERFACE)
target_compile_options(web_options INTERFACE -Wall -Wextra -Wpedantic -fexceptions
                                             -Wno-deprecated-experimental-coroutine
                                             -include ${web_src}/web/float_charconv.h)
if(CANDYWORKS_WERROR)
  target_compile_options(web_options INTERFACE -Werror)
endif()
target_link_options(web_options INTERFACE -fexceptions)
target_include_directories(web_options INTERFACE ${web_src})
target_include_directories(web_options SYSTEM INTERFACE ${web_prefix}/include ${web_prefix}/include/SDL2
                                                        ${web_prefix}/include/bullet ${web_prefix}/include/nlohmann-json)

file(GLOB web_engine CONFIGURE_DEPENDS ${web_src}/engine/*.cpp)
file(GLOB_RECURSE web_game CONFIGURE_DEPENDS ${web_src}/game/*.cpp)
file(GLOB web_ads CONFIGURE_DEPENDS ${web_src}/platform/ads/*.cpp)
file(GLOB web_cloud_client CONFIGURE_DEPENDS ${web_src}/platform/cloud/*.cpp)
list(FILTER web_cloud_client EXCLUDE REGEX "/http_transport\\.cpp$")
file(GLOB web_frontend CONFIGURE_DEPENDS ${web_src}/frontend/*.cpp)
list(FILTER web_frontend EXCLUDE REGEX "/software_frame\\.cpp$")
set(web_platform ${web_src}/platform/key_value_store.cpp ${web_src}/platform/memory_key_value_store.cpp
                 ${web_src}/platform/system_wall_clock.cpp ${web_src}/platform/simulated_wall_clock.cpp)
file(GLOB web_browser CONFIGURE_DEPENDS ${web_src}/web/*.cpp)
# The game as every front assembles it; the desktop's own composition root stays out.
set(web_assembly ${web_src}/app/game_assembly.cpp)

# The fonts, embedded as on the desktop.
include(${PROJECT_SOURCE_DIR}/cmake/EmbeddedFonts.cmake)
candyworks_embed_fonts(web_fonts ${web_src}/frontend/embedded_font.cpp)

add_executable(candyworks-web ${web_engine} ${web_game} ${web_ads} ${web_cloud_client} ${web_frontend}
                              ${web_platform} ${web_assembly} ${web_browser})
target_include_directories(candyworks-web PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_dependencies(candyworks-web web_fonts)

# One unit a folder, as the desktop libraries are built (one library a folder, each compiled as one
# unit): a folder's files share their headers' parsing, and the folders still build side by side.
# The files the desktop build compiles on their own are compiled on their own here too.
get_target_property(web_sources candyworks-web SOURCES)
foreach(source IN LISTS web_sources)
  file(RELATIVE_PATH relative ${web_src} ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${folder}")
endforeach()
set_source_files_properties(${web_src}/engine/physics_world.cpp ${web_src}/platform/ads/house_ad_network.cpp
                            ${web_src}/platform/cloud/database_reference.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_target_properties(candyworks-web PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
target_link_libraries(candyworks-web PRIVATE web_options
  ${web_prefix}/lib/libSDL2_ttf.a ${web_prefix}/lib/libfreetype.a ${web_prefix}/lib/libSDL2_mixer.a
  ${web_prefix}/lib/libSDL2.a ${web_prefix}/lib/libBulletDynamics.a ${web_prefix}/lib/libBulletCollision.a
  ${web_prefix}/lib/libLinearMath.a)
set_target_properties(candyworks-web PROPERTIES OUTPUT_NAME candyworks SUFFIX ".js")
target_link_options(candyworks-web PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sFORCE_FILESYSTEM=1
  -sENVIRONMENT=web -sMODULARIZE=0 -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1 -sDYNAMIC_EXECUTION=0
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free" "-sEXPORTED_RUNTIME_METHODS=UTF8ToString"
  --js-library ${PROJECT_SOURCE_DIR}/web/candyworks-lib.js)
set_property(TARGET candyworks-web APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/candyworks-lib.js)

# The app's icons, drawn at build time by tools/icons with the front end's own shapes on SDL's
# software renderer: a program of this build run under node, which writes the PNGs.
add_executable(candyworks-icons ${PROJECT_SOURCE_DIR}/tools/icons/main.cpp ${web_src}/frontend/draw_primitives.cpp)
target_link_libraries(candyworks-icons PRIVATE web_options ${web_prefix}/lib/libSDL2.a)
target_link_options(candyworks-icons PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sSINGLE_FILE=1
                                             -sALLOW_MEMORY_GROWTH=1 --js-library ${PROJECT_SOURCE_DIR}/tools/icons/write_png.js)
set_property(TARGET candyworks-icons APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tools/icons/write_png.js)
set(web_icons ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(web_icon_files ${web_icons}/icon-192.png ${web_icons}/icon-512.png ${web_icons}/icon-maskable-512.png
                   ${web_icons}/apple-touch-icon.png)
add_custom_command(OUTPUT ${web_icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_icons}
  COMMAND ${NODE_EXECUTABLE} $<TARGET_FILE:candyworks-icons> ${web_icons}
  DEPENDS candyworks-icons
  VERBATIM)
add_custom_target(candyworks-web-icons DEPENDS ${web_icon_files})
add_dependencies(candyworks-web candyworks-web-icons)

# The folder candyworks-cloud --web serves (cmake/web/MakeSite.cmake): the page, its service
# worker, and the script, module, page script and style, manifest and icons under names that
# carry a hash of their content (so they may be cached for good), each text also precompressed:
# gzip as the module is laid out, brotli (where Debian's brotli is installed) as a target of its
# own after it, so the site can be played while brotli works. The page's files and the icons
# count as the module's inputs, so that a change to one lays the site out again.
set(web_site ${CMAKE_BINARY_DIR}/site)
set(web_page_files ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/page.js
                   ${PROJECT_SOURCE_DIR}/web/page.css ${PROJECT_SOURCE_DIR}/web/sw.js
                   ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest ${PROJECT_SOURCE_DIR}/cmake/web/MakeSite.cmake)
set_property(TARGET candyworks-web APPEND PROPERTY LINK_DEPENDS ${web_page_files} ${web_icon_files})
add_custom_command(TARGET candyworks-web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR} -DSITE=${web_site}
          -DWEB=${PROJECT_SOURCE_DIR}/web -DICONS=${web_icons} -DGZIP=${GZIP_EXECUTABLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/web/MakeSite.cmake
  VERBATIM)
if(BROTLI_EXECUTABLE)
  add_custom_target(candyworks-web-brotli ALL
    COMMAND ${CMAKE_COMMAND} -DSITE=${web_site} -DBROTLI=${BROTLI_EXECUTABLE}
            -P ${PROJECT_SOURCE_DIR}/cmake/web/BrotliSite.cmake
    VERBATIM)
  add_dependencies(candyworks-web-brotli candyworks-web)
endif()
