# Installs the program with its icons and builds the Debian package.
# Included at the end of shell/CMakeLists.txt, after ostrel_generate_manifest()
# (which installs the desktop entry and the metainfo) and after the
# ostrel-directory target exists.
include_guard(GLOBAL)
include(GNUInstallDirs)

get_property(OSTREL_EXECUTABLE GLOBAL PROPERTY OSTREL_EXECUTABLE)
get_property(OSTREL_ICONS_DIR GLOBAL PROPERTY OSTREL_ICONS_DIR)
get_property(OSTREL_SERVICE_TEMPLATE GLOBAL PROPERTY OSTREL_SERVICE_TEMPLATE)
get_property(OSTREL_BUNDLE_ID GLOBAL PROPERTY OSTREL_BUNDLE_ID)
get_property(OSTREL_VERSION GLOBAL PROPERTY OSTREL_VERSION)
get_property(OSTREL_DESCRIPTION GLOBAL PROPERTY OSTREL_DESCRIPTION)
get_property(OSTREL_AUTHORS GLOBAL PROPERTY OSTREL_AUTHORS)
if(NOT OSTREL_EXECUTABLE)
  message(FATAL_ERROR "Packaging.cmake needs ostrel_generate_manifest() to run first")
endif()
if(NOT TARGET ${OSTREL_EXECUTABLE})
  message(STATUS "No ${OSTREL_EXECUTABLE} target in this build: nothing to install or package")
  return()
endif()

install(TARGETS ${OSTREL_EXECUTABLE} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The session bus starts the program by its absolute path, which is only known
# when installing: the prefix given to `cmake --install`, or the package's
# prefix when CPack stages the files in its own folder.
install(CODE "
  set(ostrel_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(ostrel_prefix MATCHES \"/_CPack_Packages/\")
    set(ostrel_prefix \"${CPACK_PACKAGING_INSTALL_PREFIX}\")
  endif()
  set(OSTREL_INSTALL_BINDIR \"\${ostrel_prefix}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${OSTREL_SERVICE_TEMPLATE}\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/${OSTREL_BUNDLE_ID}.service\"
    @ONLY)
  message(STATUS \"Installing: ${CMAKE_INSTALL_DATADIR}/dbus-1/services/${OSTREL_BUNDLE_ID}.service\")
")

# The desktop entry names its icon after the executable; the theme looks it
# up by size in the hicolor fallback theme.
foreach(pair "32x32;32x32.png" "128x128;128x128.png" "256x256;128x128@2x.png")
  list(GET pair 0 size)
  list(GET pair 1 file)
  install(FILES ${OSTREL_ICONS_DIR}/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${OSTREL_EXECUTABLE}.png)
endforeach()

# The maintainer scripts refresh the desktop database, so that the ostrel
# scheme reaches the program at once, and the icon cache.
set(maintainer_dir ${CMAKE_BINARY_DIR}/packaging)
foreach(script postinst postrm)
  file(WRITE ${maintainer_dir}/${script} [=[#!/bin/sh
set -e
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q /usr/share/applications || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t -f /usr/share/icons/hicolor || true
fi
exit 0
]=])
  file(CHMOD ${maintainer_dir}/${script}
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${OSTREL_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${OSTREL_VERSION})
set(CPACK_PACKAGE_VENDOR ${OSTREL_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${OSTREL_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_AUTHORS} <support@ostrel.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSTREL_PRODUCT_ORIGIN})
# dpkg-shlibdeps finds the libraries the binary links (GTK 4, WebKitGTK 6.0,
# libnotify, ICU, spdlog). The icon theme owns the folders the icons go in;
# the desktop database tool is only needed to refresh the scheme handlers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${maintainer_dir}/postinst ${maintainer_dir}/postrm)
include(CPack)
