# zvx_program_file(NAME STAGE SOURCE DEFINES PROPERTY): the GPU program NAME of stage vert or
# frag from SOURCE.vert or SOURCE.frag (a path without its ending) with the part switches
# DEFINES (a list of NAME=VALUE), written into the folders of shader model 1, checked by the
# GLSL validator when the build has one, and added to the global PROPERTY.
function(zvx_program_file name stage source defines property)
  set(vs_dir ${ZVX_ROOT}/System/Resources/Programs/vs_1_1)
  set(ps_dir ${ZVX_ROOT}/System/Resources/Programs/ps_1_3)
  if(stage STREQUAL "vert")
    set(out ${vs_dir}/${name}.vsh)
    set(profile vs_1_1)
  else()
    set(out ${ps_dir}/${name}.psh)
    set(profile ps_1_3)
  endif()
  list(JOIN defines "," defines)
  set(source ${source}.${stage})
  set(check)
  if(GLSLANG_VALIDATOR)
    set(check COMMAND ${GLSLANG_VALIDATOR} -S ${stage} ${out})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vs_dir} ${ps_dir}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${out} -DPROFILE=${profile}
            "-DDEFINES=${defines}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program.cmake
    ${check}
    DEPENDS ${source} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program.cmake
    COMMENT "GPU program ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ${property} ${out})
endfunction()
