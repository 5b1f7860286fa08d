# The browser build's page: the game's libraries from src/ (the same targets as the desktop's,
# configured with emscripten against cmake/web/WebDependencies.cmake, each folder leaving out the
# files that are the desktop's alone: SQLite's store, cpp-httplib's transport, PNG screenshots, the
# embedded cloud and the desktop's entry points) linked with the page's own entry point, local
# store and fetch transport (src/web), into one module. Included by the top-level CMakeLists.txt
# after src/; scripts/web.sh configures it with `emcmake cmake`.

find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(BROTLI_EXECUTABLE brotli)
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)  # runs the build's own tools

# src/web's files compile as one unit, as every library's do.
file(GLOB web_browser CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/web/*.cpp)
add_executable(candyworks-web ${web_browser})
target_link_libraries(candyworks-web PRIVATE candyworks_options candy_game_assembly candy_frontend)
set_target_properties(candyworks-web PROPERTIES OUTPUT_NAME candyworks SUFFIX ".js")
target_link_options(candyworks-web PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sFORCE_FILESYSTEM=1
  -sENVIRONMENT=web -sMODULARIZE=0 -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1 -sDYNAMIC_EXECUTION=0
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free" "-sEXPORTED_RUNTIME_METHODS=UTF8ToString"
  --js-library ${PROJECT_SOURCE_DIR}/web/candyworks-lib.js)
set_property(TARGET candyworks-web APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/candyworks-lib.js)

# The app's icons, drawn at build time by tools/icons with the front end's own icons on SDL's
# software renderer: a program of this build run under node, which writes the PNGs.
add_executable(candyworks-icons ${PROJECT_SOURCE_DIR}/tools/icons/main.cpp)
target_link_libraries(candyworks-icons PRIVATE candyworks_options candy_frontend_draw)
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
# The icons are the site's, not the module's: under Ninja only the link waits for them (they are
# among its LINK_DEPENDS below), so the page's files compile while the tool draws; other
# generators follow only a dependency between targets.
if(NOT CMAKE_GENERATOR MATCHES "Ninja")
  add_dependencies(candyworks-web candyworks-web-icons)
endif()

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
