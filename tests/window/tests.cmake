# Tests that need Qt: they link the desktop backend and run on Qt's display-less platform;
# the end-to-end test drives the program under Xvfb (started here when there is no display).
if(TARGET triemu_qt)
  foreach(name qt_keys_test qt_window_test)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/window/${name}.cpp)
    target_link_libraries(${name} PRIVATE triemu_qt triemu_testlib)
    add_dependencies(${name} triemu_programs triemu)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy")
  endforeach()
endif()
