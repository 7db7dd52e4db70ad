# The web page's build (emscripten; scripts/web.sh): the core and the libretro core's
# sources compiled to WebAssembly, driven by a small frontend of our own (web_main.cpp) that
# the page's script calls once a frame. No zstd, libpng or zlib: the rewind ring counts
# zero runs, pictures and screenshots go through the page's canvas, and zip files are not
# opened (no libzip).
file(GLOB TRIEMU_CORE_SOURCES CONFIGURE_DEPENDS
  base/*.cpp cpu65/*.cpp control/*.cpp host/*.cpp pce/*.cpp nes/*.cpp gb/*.cpp)
list(FILTER TRIEMU_CORE_SOURCES EXCLUDE REGEX "/host/png\\.cpp$|/control/archive\\.cpp$")

# libretro.h from Debian's retroarch-dev, copied into the build (the system include folder
# must not reach emscripten's compiler)
find_file(TRIEMU_LIBRETRO_H libretro.h PATHS /usr/include /usr/include/libretro-common NO_CMAKE_FIND_ROOT_PATH)
if(NOT TRIEMU_LIBRETRO_H)
  message(FATAL_ERROR "libretro.h not found (Debian: retroarch-dev)")
endif()
file(COPY ${TRIEMU_LIBRETRO_H} DESTINATION ${CMAKE_BINARY_DIR}/include)

add_executable(triemu_web ${TRIEMU_CORE_SOURCES}
  platform/libretro/libretro_core.cpp platform/libretro/libretro_platform.cpp
  platform/web/web_main.cpp)
target_include_directories(triemu_web PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/include)
target_compile_definitions(triemu_web PRIVATE TRIEMU_NO_ZSTD TRIEMU_VERSION="${PROJECT_VERSION}")
# Tail calls make the CPUs' handler chains jumps (return_call), not a frame per instruction;
# bulk memory makes memcpy and memset single instructions in place of calls out to the
# script; 128-bit vectors look up the FAMICOM and GAMEBOY pixels 16 at a time. Browsers
# run all three from Chrome 112, Firefox 121 and Safari 18.2 on; the page says so where the
# module does not compile.
set(TRIEMU_WEB_FEATURES -mtail-call -mbulk-memory -msimd128)
target_compile_options(triemu_web PRIVATE -O3 ${TRIEMU_WEB_FEATURES})
set_target_properties(triemu_web PROPERTIES OUTPUT_NAME triemu SUFFIX ".js")
target_link_options(triemu_web PRIVATE -O3 ${TRIEMU_WEB_FEATURES}
  -sMODULARIZE=1 -sEXPORT_NAME=createTriemu -sENVIRONMENT=web,node
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576
  -sFILESYSTEM=1 -sEXIT_RUNTIME=0 -sINVOKE_RUN=0
  "-sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','stringToUTF8','lengthBytesUTF8']"
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']")

# the page beside the script
file(GLOB TRIEMU_WEB_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/page/*)
foreach(f ${TRIEMU_WEB_PAGE})
  get_filename_component(n ${f} NAME)
  configure_file(${f} ${CMAKE_BINARY_DIR}/${n} COPYONLY)
endforeach()
