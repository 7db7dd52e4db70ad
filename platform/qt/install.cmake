# Desktop integration: the launcher entry (with the ROM types it opens) and its icon.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The sound logs' own MIME type (their tag decides against audio/basic), the store listing
# and the manual page.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu-soundlog.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/doc/triemu.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
