# Every outside library the modules call, found once. Modules link the imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
find_package(OpenAL REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Qhull REQUIRED)
find_package(Freetype REQUIRED)
find_package(GTest REQUIRED)
if(ZVX_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)

# libsquish ships a broken .pc file.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(zvx_squish INTERFACE)
target_include_directories(zvx_squish INTERFACE ${SQUISH_INCLUDE_DIR})
target_link_libraries(zvx_squish INTERFACE ${SQUISH_LIBRARY})

find_program(GLSLANG_VALIDATOR glslangValidator)
# The GLSL compiler library behind the in-process program check; its static libraries
# link into the exec library.
find_package(glslang CONFIG REQUIRED)
