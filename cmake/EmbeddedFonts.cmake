# The game's fonts are compiled into the binary, so an install folder (or the web page) runs on its
# own: each font becomes one string literal (cmake/embed-as-string.sh) that embedded_font.cpp
# names. Shared by the desktop and the browser builds.
#
# Only the glyphs the game can draw go in: printable ASCII and every other character its sources
# spell (cmake/font-glyphs.py), cut out of DejaVu Sans by Debian's pyftsubset without the hinting
# instructions (the text is drawn with FreeType's light hinting, which works them out itself, so
# they are never run). That is 30 kB for both faces instead of 1.47 MB: the web module a first
# visit downloads, and the desktop binary, are that much smaller. frontend_tests checks every text
# the game shows against the embedded faces.
set(CANDYWORKS_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder holding DejaVuSans.ttf")
find_program(XXD_EXECUTABLE xxd REQUIRED)
find_program(PYFTSUBSET_EXECUTABLE pyftsubset)
if(NOT PYFTSUBSET_EXECUTABLE)
  message(FATAL_ERROR "pyftsubset is missing; install Debian's fonttools (scripts/install-deps.sh)")
endif()
find_program(FONT_GLYPHS_PYTHON NAMES python3 REQUIRED)

# The folders whose texts the game draws.
set(CANDYWORKS_DRAWN_SOURCE_DIRS
    ${PROJECT_SOURCE_DIR}/src/engine ${PROJECT_SOURCE_DIR}/src/platform ${PROJECT_SOURCE_DIR}/src/game
    ${PROJECT_SOURCE_DIR}/src/frontend ${PROJECT_SOURCE_DIR}/src/app ${PROJECT_SOURCE_DIR}/src/web)

# candyworks_embed_fonts(TARGET SOURCE): makes the fonts under this folder's generated/, behind a
# custom target TARGET with nothing to wait for (so they can be made before any library), and
# rebuilds SOURCE, the file that includes them, when they change. The list of characters is
# generated/font-glyphs.txt.
function(candyworks_embed_fonts target source)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(glyphs ${generated}/font-glyphs.txt)
  set(scanned)
  foreach(dir IN LISTS CANDYWORKS_DRAWN_SOURCE_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND scanned ${found})
  endforeach()
  # The script leaves the list as it is when no character was added or removed, so an edit that
  # changes none recuts no font.
  add_custom_command(OUTPUT ${glyphs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${FONT_GLYPHS_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/font-glyphs.py ${glyphs} ${CANDYWORKS_DRAWN_SOURCE_DIRS}
    DEPENDS ${scanned} ${PROJECT_SOURCE_DIR}/cmake/font-glyphs.py
    COMMENT "Listing the characters the game draws"
    VERBATIM)
  set(outputs ${glyphs})
  foreach(face DejaVuSans DejaVuSans-Bold)
    set(ttf ${CANDYWORKS_FONT_DIR}/${face}.ttf)
    if(NOT EXISTS ${ttf})
      message(FATAL_ERROR "${ttf} is missing; install Debian's fonts-dejavu-core")
    endif()
    set(cut ${generated}/${face}.ttf)
    set(out ${generated}/${face}.inc)
    # The missing-glyph box keeps its outline, as in the whole font. FFTM (the tool's timestamp)
    # is dropped without a warning.
    add_custom_command(OUTPUT ${cut}
      COMMAND ${PYFTSUBSET_EXECUTABLE} ${ttf} --unicodes-file=${glyphs} --output-file=${cut}.part
              --no-hinting --notdef-outline --layout-features=* --drop-tables+=FFTM
      COMMAND ${CMAKE_COMMAND} -E rename ${cut}.part ${cut}
      DEPENDS ${ttf} ${glyphs}
      COMMENT "Cutting ${face}.ttf down to the game's characters"
      VERBATIM)
    add_custom_command(OUTPUT ${out}
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/embed-as-string.sh ${XXD_EXECUTABLE} ${cut} ${out}
      DEPENDS ${cut} ${PROJECT_SOURCE_DIR}/cmake/embed-as-string.sh
      COMMENT "Embedding ${face}.ttf"
      VERBATIM)
    list(APPEND outputs ${cut} ${out})
  endforeach()
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${outputs}")
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
