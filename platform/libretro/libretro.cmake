# The libretro core, triemu_libretro.so, and its triemu_libretro.info. The core sources are
# compiled a second time for it, as position-independent code with hidden visibility, so that
# the desktop program keeps its non-PIC build; the module exports the retro_* entry points
# alone. The linker sends the core's stdio output to the frontend's log (libretro_log.h).
option(TRIEMU_LIBRETRO "Build the libretro core (needs libretro.h, Debian's retroarch-dev)" ON)
find_path(LIBRETRO_INCLUDE_DIR libretro.h PATH_SUFFIXES libretro-common)
if(TRIEMU_LIBRETRO AND NOT LIBRETRO_INCLUDE_DIR)
  message(WARNING "libretro.h not found (Debian: retroarch-dev): the libretro core is not built")
endif()
if(TRIEMU_LIBRETRO AND LIBRETRO_INCLUDE_DIR)
  add_library(triemu_core_pic STATIC ${TRIEMU_CORE_SOURCES})
  set_target_properties(triemu_core_pic PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(triemu_core_pic PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(triemu_core_pic PRIVATE ${LIBZIP_INCLUDE_DIRS})
  target_link_libraries(triemu_core_pic PUBLIC PkgConfig::ZSTD PNG::PNG ${CMAKE_DL_LIBS})

  file(GLOB TRIEMU_LIBRETRO_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_library(triemu_libretro MODULE ${TRIEMU_LIBRETRO_SOURCES})
  target_include_directories(triemu_libretro PRIVATE ${LIBRETRO_INCLUDE_DIR})
  target_compile_definitions(triemu_libretro PRIVATE TRIEMU_VERSION="${PROJECT_VERSION}")
  target_link_libraries(triemu_libretro PRIVATE triemu_core_pic)
  set_target_properties(triemu_libretro PROPERTIES PREFIX "" OUTPUT_NAME triemu_libretro
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
  target_link_options(triemu_libretro PRIVATE
    "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map"
    "LINKER:--wrap=printf,--wrap=vprintf,--wrap=puts,--wrap=putchar,--wrap=fprintf,--wrap=vfprintf")
  if(NOT TRIEMU_SANITIZE)
    target_link_options(triemu_libretro PRIVATE "LINKER:--no-undefined")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/triemu_libretro.info.in ${CMAKE_BINARY_DIR}/triemu_libretro.info @ONLY)
  # RetroArch takes a core's abilities (save states, and so rewind) from the .info files of the
  # cores in its libretro_directory: this configuration, appended, lets it find the build's.
  file(WRITE ${CMAKE_BINARY_DIR}/triemu_retroarch.cfg
       "libretro_directory = \"${CMAKE_BINARY_DIR}\"\nlibretro_info_path = \"${CMAKE_BINARY_DIR}\"\n")

  # Debian's folders when the prefix is /usr (RetroArch's libretro_directory and
  # libretro_info_path); the same places under any other prefix.
  include(GNUInstallDirs)
  set(TRIEMU_LIBRETRO_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/libretro CACHE STRING
    "Where cmake --install puts triemu_libretro.so")
  set(TRIEMU_LIBRETRO_INFO_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/libretro/info CACHE STRING
    "Where cmake --install puts triemu_libretro.info")
  install(TARGETS triemu_libretro LIBRARY DESTINATION ${TRIEMU_LIBRETRO_INSTALL_DIR} COMPONENT libretro)
  install(FILES ${CMAKE_BINARY_DIR}/triemu_libretro.info DESTINATION ${TRIEMU_LIBRETRO_INFO_INSTALL_DIR}
          COMPONENT libretro)
endif()
