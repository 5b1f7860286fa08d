# The game's fonts are compiled into the binary, so an install folder (or the web page) runs on its
# own: each font becomes one string literal (cmake/embed-as-string.sh) that embedded_font.cpp
# names. Shared by the desktop and the browser builds.
set(CANDYWORKS_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder holding DejaVuSans.ttf")
find_program(XXD_EXECUTABLE xxd REQUIRED)

# candyworks_embed_fonts(TARGET SOURCE): makes the fonts under this folder's generated/, behind a
# custom target TARGET with nothing to wait for (so they can be made before any library), and
# rebuilds SOURCE, the file that includes them, when they change.
function(candyworks_embed_fonts target source)
  set(outputs)
  foreach(face DejaVuSans DejaVuSans-Bold)
    set(ttf ${CANDYWORKS_FONT_DIR}/${face}.ttf)
    if(NOT EXISTS ${ttf})
      message(FATAL_ERROR "${ttf} is missing; install Debian's fonts-dejavu-core")
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${face}.inc)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/embed-as-string.sh ${XXD_EXECUTABLE} ${ttf} ${out}
      DEPENDS ${ttf} ${PROJECT_SOURCE_DIR}/cmake/embed-as-string.sh
      COMMENT "Embedding ${face}.ttf"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${outputs}")
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
