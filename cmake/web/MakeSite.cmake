# Lays out the folder that candyworks-cloud --web serves, after each link of the web build:
#   index.html                  the page (never cached without asking: it names the files below)
#   sw.js                       the service worker, at a name of its own for good (the browser
#                               checks it for a new version); it lists the files below
#   candyworks.HASH.js/.wasm    the loader and the module
#   page.HASH.js, page.HASH.css the page's own script and style (its content policy runs no inline
#                               script)
#   manifest.HASH.webmanifest   the web app manifest, and the icons it and the page name:
#   icon-192.HASH.png, icon-512.HASH.png, icon-maskable-512.HASH.png, apple-touch-icon.HASH.png
# Every HASH is of the file's content, so a browser may keep those files for good and a new build
# gets new names. Each text file gets a .gz beside it for browsers that accept it. The .br copies
# come after, from cmake/web/BrotliSite.cmake (a target of its own: brotli's densest level is slow
# on the module, and the test command plays the site meanwhile).
# Called with -DBUILD_DIR -DSITE -DWEB (the page's sources) -DICONS (candyworks-icons' output) -DGZIP.

include(${CMAKE_CURRENT_LIST_DIR}/KeptCopies.cmake)

file(MAKE_DIRECTORY ${SITE})
# Everything an earlier build left: its names, and its compressed copies, are not this build's.
file(GLOB stale ${SITE}/*)
if(stale)
  file(REMOVE ${stale})
endif()

set(hashed)
# hashed_copy(VAR FILE STEM EXT): copies FILE to SITE/STEM.HASH.EXT and sets VAR to that name.
function(hashed_copy var file stem ext)
  file(SHA256 ${file} digest)
  string(SUBSTRING ${digest} 0 12 digest)
  set(name ${stem}.${digest}.${ext})
  configure_file(${file} ${SITE}/${name} COPYONLY)
  set(${var} ${name} PARENT_SCOPE)
  set(hashed ${hashed} ${name} PARENT_SCOPE)
endfunction()
# filled(VAR TEMPLATE): TEMPLATE's text with every @CANDYWORKS_X@ named so far put in.
function(filled var template)
  file(READ ${template} text)
  foreach(key WASM WASM_BYTES SCRIPT PAGE_SCRIPT STYLE MANIFEST ICON_192 ICON_512 ICON_MASKABLE APPLE_ICON WORKER
              SITE_VERSION PRECACHE)
    if(DEFINED ${key})
      string(REPLACE "@CANDYWORKS_${key}@" "${${key}}" text "${text}")
    endif()
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

hashed_copy(SCRIPT ${BUILD_DIR}/candyworks.js candyworks js)
hashed_copy(WASM ${BUILD_DIR}/candyworks.wasm candyworks wasm)
file(SIZE ${BUILD_DIR}/candyworks.wasm WASM_BYTES)
hashed_copy(ICON_192 ${ICONS}/icon-192.png icon-192 png)
hashed_copy(ICON_512 ${ICONS}/icon-512.png icon-512 png)
hashed_copy(ICON_MASKABLE ${ICONS}/icon-maskable-512.png icon-maskable-512 png)
hashed_copy(APPLE_ICON ${ICONS}/apple-touch-icon.png apple-touch-icon png)
hashed_copy(STYLE ${WEB}/page.css page css)
set(WORKER sw.js)

set(work ${BUILD_DIR}/site-parts)
file(MAKE_DIRECTORY ${work})
filled(text ${WEB}/page.js)
file(WRITE ${work}/page.js "${text}")
hashed_copy(PAGE_SCRIPT ${work}/page.js page js)
filled(text ${WEB}/manifest.webmanifest)
file(WRITE ${work}/manifest.webmanifest "${text}")
hashed_copy(MANIFEST ${work}/manifest.webmanifest manifest webmanifest)

filled(page ${WEB}/index.html)
file(WRITE ${SITE}/index.html "${page}")

# The worker's version stands for the whole site: the page and every file it names.
set(PRECACHE)
foreach(name ${hashed})
  string(APPEND PRECACHE "\n  '${name}',")
endforeach()
string(APPEND PRECACHE "\n")
string(SHA256 SITE_VERSION "${page}${PRECACHE}")
string(SUBSTRING ${SITE_VERSION} 0 12 SITE_VERSION)
filled(worker ${WEB}/sw.js)
file(WRITE ${SITE}/${WORKER} "${worker}")

foreach(name ${hashed} index.html ${WORKER})
  if(NOT name MATCHES "\\.png$")  # already deflated
    kept_copy(${SITE}/${name} gz ${GZIP} -9 -n -c)
  endif()
endforeach()
