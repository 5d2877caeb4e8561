# The Debian packages cartwell (the client) and cartwell-server, one per install component,
# built by `cpack` in a configured and built tree. Their library dependencies come from
# dpkg-shlibdeps' scan of the programs.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cartwell)
set(CPACK_PACKAGE_VENDOR Fenbyworks)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Defined and empty: each package's synopsis is the first line of its own description below,
# not the project's description put in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${CARTWELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
# Built with debug information, shipped without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(CARTWELL_CLIENT)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CARTWELL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CARTWELL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME cartwell-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The one dependency no library scan can see: postinst makes the service's user with it.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/server-scripts/postinst"
  "${PROJECT_SOURCE_DIR}/packaging/server-scripts/prerm"
  "${PROJECT_SOURCE_DIR}/packaging/server-scripts/postrm")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "server of the shared Cartwell reload log
Keeps a club's log of ammunition reloads, its user accounts and its login log
in an SQLite database and serves them to the Cartwell client over HTTP.
.
The package runs it as the systemd service cartwell-server under its own
system user, on 127.0.0.1 port 12424, with the database in /var/lib/cartwell.
The first start writes the first administrator's random password to
/var/lib/cartwell/admin-password.")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME cartwell)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
  "desktop client of the shared Cartwell reload log
Shows, filters, sorts, adds and edits the reload records a club keeps on a
Cartwell server: reload date, reloader, caliber, powder and charge, bullet,
primer, case, overall length, reload count, weight, quantity and notes.
Administrators also manage the user accounts and read the login log.")

include(CPack)
