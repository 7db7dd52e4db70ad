# The libretro core's tests: a frontend of our own that loads the core with dlopen, and the
# real RetroArch, each on an Xvfb of its own: its screenshot, and its keys on each machine. RetroArch cannot
# load a core built with the sanitizers (their runtime must come first in the process), so
# those two are left to the normal build.
add_executable(libretro_core_test ${CMAKE_CURRENT_LIST_DIR}/libretro_core_test.cpp)
target_include_directories(libretro_core_test PRIVATE ${LIBRETRO_INCLUDE_DIR})
target_link_libraries(libretro_core_test PRIVATE triemu_testlib GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(libretro_core_test PRIVATE TRIEMU_LIBRETRO_CORE="$<TARGET_FILE:triemu_libretro>")
add_dependencies(libretro_core_test triemu_libretro triemu_programs)
triemu_gtest(libretro_core_test)

find_program(RETROARCH retroarch)
find_program(DBUS_RUN_SESSION dbus-run-session)
if(NOT TRIEMU_SANITIZE)
  add_test(NAME libretro_retroarch
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/retroarch_e2e.sh $<TARGET_FILE:triemu_libretro> $<TARGET_FILE:triemu>
            ${CMAKE_BINARY_DIR}/demos/demo.pce)
  triemu_test_properties(libretro_retroarch libretro_retroarch PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

  add_executable(libretro_write_programs ${CMAKE_CURRENT_LIST_DIR}/write_programs.cpp)
  add_test(NAME libretro_retroarch_play
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/retroarch_play.sh $<TARGET_FILE:triemu_libretro> $<TARGET_FILE:triemu>
            $<TARGET_FILE:libretro_write_programs> ${CMAKE_BINARY_DIR}/demos/demo.pce)
  triemu_test_properties(libretro_retroarch_play libretro_retroarch_play
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
