# Desktop integration: the launcher entry (with the ROM types it opens) and its icon.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
