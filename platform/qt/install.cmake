# Desktop integration: the launcher entry (with the ROM types it opens) and its icon, named
# after the application's id, as the store listing refers to them.
include(GNUInstallDirs)
set(TRIEMU_APP_ID io.github.triemu.triemu)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TRIEMU_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TRIEMU_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The sound logs' own MIME type (their tag decides against audio/basic), the store listing
# and the manual page.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/triemu-soundlog.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TRIEMU_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/doc/triemu.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
