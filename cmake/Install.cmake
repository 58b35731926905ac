# Installs Quillfen by the Filesystem Hierarchy Standard, and makes the Debian
# packages from the same rules with CPack (cpack -G DEB in the build folder):
# "quillfen", the window application, from the default build, and
# "quillfen-cli", the batch program without Qt, from -DQUILLFEN_BUILD_GUI=OFF.
# Package builds are configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package-check.sh does so).

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QUILLFEN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QUILLFEN_PACKAGE})

# The program and its modules (codecs; the window application's in the full
# package), found from the program's own folder.
install(TARGETS quillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillfen-codecs LIBRARY DESTINATION ${QUILLFEN_MODULE_DIR})
if(QUILLFEN_BUILD_GUI)
  install(TARGETS quillfen-window LIBRARY DESTINATION ${QUILLFEN_MODULE_DIR})
endif()

# The manual page, the copyright and the changelog, compressed as Debian
# wants them (gzip -n: no name or time stamp, the same bytes every build).
configure_file(resources/quillfen.1.in ${CMAKE_BINARY_DIR}/${QUILLFEN_PACKAGE}.1 @ONLY)
find_program(GZIP gzip REQUIRED)
foreach(pair IN ITEMS "${QUILLFEN_PACKAGE}.1|${CMAKE_BINARY_DIR}/${QUILLFEN_PACKAGE}.1"
                      "changelog|${CMAKE_SOURCE_DIR}/resources/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
                     COMMAND ${GZIP} -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed-docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/${QUILLFEN_PACKAGE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz resources/copyright
        DESTINATION ${QUILLFEN_DOC_DIR})

if(QUILLFEN_BUILD_GUI)
  # What the desktop needs: the entry, the project file type, the icons at
  # the usual sizes and the AppStream description. Installing them triggers
  # the desktop database, the MIME database and the icon cache (dpkg's file
  # triggers of desktop-file-utils, shared-mime-info and hicolor-icon-theme).
  install(FILES resources/quillfen.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES resources/quillfen-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME quillfen.xml)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES resources/icons/app/quillfen-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quillfen.png)
  endforeach()
  install(FILES resources/org.quillfen.quillfen.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUILLFEN_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillfen")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfen developers <developers@quillfen.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillfen.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
if(QUILLFEN_BUILD_GUI)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trimap-based natural-image matting")
  set(CPACK_PACKAGE_DESCRIPTION
      "From a colour photograph and a trimap (definite foreground, definite\nbackground, unknown), Quillfen computes a soft alpha matte and the true\nforeground colours, and composites the foreground over a new background.\n.\nThis package holds the window application, which also runs as the batch\nprogram (quillfen -i IMAGE -t TRIMAP -o MATTE).")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trimap-based natural-image matting, command line only")
  set(CPACK_PACKAGE_DESCRIPTION
      "From a colour photograph and a trimap (definite foreground, definite\nbackground, unknown), Quillfen computes a soft alpha matte and the true\nforeground colours.\n.\nThis package holds the batch program alone (quillfen-cli -i IMAGE\n-t TRIMAP -o MATTE), for servers and clusters: it needs no window system\nand no Qt.")
endif()
include(CPack)
