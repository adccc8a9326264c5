# Tamrel's icon at every size a desktop asks for. The 32 x 32 picture in 16
# colours (panel/tamrel.png, panel/tamrel.ico) is the window's and stays as
# it is; every other size is rendered from the same clock face drawn as a
# vector, panel/tamrel.svg, when the program is built.
#   tamrel_render_icons(OUT_VAR SIZE...)  PNGs in BUILD/icons/, one a size
set(TAMREL_ICON_SVG ${PROJECT_SOURCE_DIR}/panel/tamrel.svg)
set(TAMREL_ICON_32 ${PROJECT_SOURCE_DIR}/panel/tamrel.png)
set(TAMREL_ICON_OUT ${CMAKE_BINARY_DIR}/icons)
find_program(TAMREL_RSVG_CONVERT rsvg-convert REQUIRED)

function(tamrel_render_icons out_var)
  set(pngs)
  file(MAKE_DIRECTORY ${TAMREL_ICON_OUT})
  foreach(size IN LISTS ARGN)
    set(png ${TAMREL_ICON_OUT}/tamrel-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${TAMREL_RSVG_CONVERT} --width=${size} --height=${size}
              --output=${png} ${TAMREL_ICON_SVG}
      DEPENDS ${TAMREL_ICON_SVG}
      COMMENT "Rendering the ${size} x ${size} icon")
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
