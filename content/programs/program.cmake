# One program file: the profile line, the GLSL version, the part switches, then the
# stage's shared source. cmake -DSOURCE= -DOUTPUT= -DPROFILE= -DDEFINES=A=1,B=0 -P program.cmake
file(READ ${SOURCE} body)
string(REPLACE "," ";" DEFINES "${DEFINES}")
set(text "//profile ${PROFILE}\n#version 120\n")
foreach(define ${DEFINES})
  string(REPLACE "=" " " define "${define}")
  string(APPEND text "#define ${define}\n")
endforeach()
string(APPEND text "${body}")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
