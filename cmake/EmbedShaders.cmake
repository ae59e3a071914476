# Turns each render/shaders/NAME.glsl into a C++ string constant shaders::NAME_<stage>,
# so the program carries its GLSL and the sources stay editable as files.
set(VARNEX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(varnex_embed_shaders out_var)
  set(outputs)
  set(header ${CMAKE_BINARY_DIR}/shaders/embedded_shaders.h)
  set(decls "// Generated: the GLSL sources of render/shaders.\n#pragma once\nnamespace shaders {\n")
  set(seen)
  foreach(src ${ARGN})
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    string(REPLACE "." "_" ident "${base}${ext}")
    # Only the file's own ".glsl" suffix goes; "_glsl" inside a name stays.
    string(REGEX REPLACE "_glsl$" "" ident "${ident}")
    string(MAKE_C_IDENTIFIER "${ident}" ident)
    if(ident IN_LIST seen)
      message(FATAL_ERROR "Two shader files embed as shaders::${ident}; rename one: ${src}")
    endif()
    list(APPEND seen ${ident})
    set(out ${CMAKE_BINARY_DIR}/shaders/${ident}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${out} -DNAME=${ident} -P ${VARNEX_EMBED_SCRIPT}
      DEPENDS ${src} ${VARNEX_EMBED_SCRIPT} VERBATIM)
    list(APPEND outputs ${out})
    string(APPEND decls "extern const char ${ident}[];\n")
  endforeach()
  string(APPEND decls "}  // namespace shaders\n")
  file(WRITE ${header}.tmp "${decls}")
  configure_file(${header}.tmp ${header} COPYONLY)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
