# Tests that need Qt: they link the desktop backend and run on Qt's display-less platform;
# the end-to-end tests drive the program under an Xvfb that each starts of its own (the
# full-screen one with and without a window manager).
if(TARGET triemu_qt)
  foreach(name qt_keys_test qt_window_test)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/window/${name}.cpp)
    target_link_libraries(${name} PRIVATE triemu_qt triemu_testlib)
    add_dependencies(${name} triemu_programs triemu)
    triemu_gtest(${name} TIMEOUT 120 ENV QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy)
  endforeach()
  add_executable(window_module_test ${CMAKE_SOURCE_DIR}/tests/window/window_module_test.cpp)
  target_link_libraries(window_module_test PRIVATE triemu_testlib GTest::gtest_main)
  target_compile_definitions(window_module_test PRIVATE
    TRIEMU_MODULE_DIR="${CMAKE_INSTALL_PREFIX}/${TRIEMU_MODULE_INSTALL_DIR}"
    TRIEMU_MODULE_INSTALL_DIR="${TRIEMU_MODULE_INSTALL_DIR}"
    CMAKE_COMMAND="${CMAKE_COMMAND}" TRIEMU_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(window_module_test triemu_programs triemu)
  triemu_gtest(window_module_test TIMEOUT 60)
  add_executable(sdl_audio_test ${CMAKE_SOURCE_DIR}/tests/window/sdl_audio_test.cpp)
  target_link_libraries(sdl_audio_test PRIVATE triemu_qt GTest::gtest_main)
  triemu_gtest(sdl_audio_test TIMEOUT 60 ENV SDL_AUDIODRIVER=dummy)
endif()

find_package(X11)
find_program(XVFB Xvfb)
find_program(XDOTOOL xdotool)
find_program(IMPORT import)
if(TARGET triemu_qt AND X11_FOUND AND XVFB AND XDOTOOL AND IMPORT)
  add_executable(xdnd_drop ${CMAKE_SOURCE_DIR}/tests/window/xdnd_drop.cpp)
  target_link_libraries(xdnd_drop PRIVATE X11::X11)
  add_test(NAME window_end_to_end
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_e2e.sh $<TARGET_FILE:triemu> ${TRIEMU_ROMS_DIR}
            $<TARGET_FILE:xdnd_drop>)
  triemu_test_properties(window_end_to_end window_end_to_end PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  # input.conf's keys in the window, and a headless run that reads none
  add_test(NAME window_bindings
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/bindings_e2e.sh $<TARGET_FILE:triemu> ${TRIEMU_ROMS_DIR})
  triemu_test_properties(window_bindings window_bindings PROPERTIES TIMEOUT 120)
  add_test(NAME window_player_keys
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/player_e2e.sh $<TARGET_FILE:triemu> ${CMAKE_BINARY_DIR}/demos/demo.pce)
  triemu_test_properties(window_player_keys window_player_keys PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
# The window's tests once more on X11, where the X server scales the picture, and with Qt's
# painting asked for in its place.
if(TARGET triemu_qt AND XVFB)
  foreach(present 1 0)
    add_test(NAME qt_window_on_x11_present_${present}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/on_x11.sh $<TARGET_FILE:qt_window_test>)
    triemu_test_properties(qt_window_on_x11_present_${present} qt_window_on_x11_present_${present}
      ENV TRIEMU_X11_PRESENT=${present} SDL_AUDIODRIVER=dummy PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  endforeach()
endif()
# SIGTERM, SIGHUP and SIGINT, and the X server going away, in the window: the battery written
if(TARGET triemu_qt AND XVFB AND XDOTOOL)
  add_test(NAME window_signals_end_to_end
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_signals_e2e.sh $<TARGET_FILE:triemu> ${TRIEMU_ROMS_DIR})
  triemu_test_properties(window_signals_end_to_end window_signals_end_to_end PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
# --volume reaches the sound device (SDL's disk driver) and leaves --wav as it was
find_program(PYTHON3 python3)
if(TARGET triemu_qt AND XVFB AND PYTHON3)
  add_test(NAME window_volume
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/volume_e2e.sh $<TARGET_FILE:triemu> ${CMAKE_BINARY_DIR}/demos/demo.pce)
  triemu_test_properties(window_volume window_volume PROPERTIES TIMEOUT 120)
endif()
find_program(XWININFO xwininfo)
if(TARGET triemu_qt AND XVFB AND XDOTOOL AND IMPORT AND XWININFO)
  add_test(NAME window_fullscreen_end_to_end
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_fullscreen_e2e.sh $<TARGET_FILE:triemu> ${TRIEMU_ROMS_DIR})
  triemu_test_properties(window_fullscreen_end_to_end window_fullscreen_end_to_end
    PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  # the keys after the menu and dialogs have been used from the keyboard
  add_test(NAME window_focus_end_to_end
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/focus_e2e.sh $<TARGET_FILE:triemu> ${TRIEMU_ROMS_DIR})
  triemu_test_properties(window_focus_end_to_end window_focus_end_to_end PROPERTIES TIMEOUT 120)
endif()
