# Installation and the Debian package: the programs, the whole share/pixolt tree (icons,
# tutorial and whatever data the program reads from there), the desktop entry, the MIME type of
# project files (application/x-pixolt-project, *.pxo), the AppStream metadata and the icon.

include(GNUInstallDirs)

foreach(program pixolt pixolt-cli pixolt-gputest pixolt-fotrix-viewer)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The whole tree, so that files added under share/pixolt are installed without a rule each.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/pixolt DESTINATION ${CMAKE_INSTALL_DATADIR}
        PATTERN "*.qrc" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/share/applications/pixolt.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/share/mime/packages/pixolt.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/share/metainfo/org.pixolt.Pixolt.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/share/pixolt/icons/pixolt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/share/pixolt/icons/pixolt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-pixolt-project.svg)

set(CPACK_PACKAGE_NAME "pixolt")
set(CPACK_PACKAGE_VENDOR "Pixolt")
set(CPACK_PACKAGE_CONTACT "Pixolt <info@pixolt.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Photogrammetry: orient photographs and build 3D models from them")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# The build keeps debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
# The library packages the programs link against, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop database and the MIME cache follow the installed files.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/debian/postinst;${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
include(CPack)
