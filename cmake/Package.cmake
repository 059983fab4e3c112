# The Debian package: `cpack -G DEB` in a build folder. Its dependencies on shared libraries are
# found by dpkg-shlibdeps (on Debian 12 Qt's xcb and offscreen platform plugins come with
# libqt6gui6, which it finds); setcap, which nothing links, is named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kivra")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a dial-up line alive, with network tools")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kivra developers <kivra@kivra.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.kivra.example/kivra")
# CPack puts the summary first and indents every line of this text by one space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kivra keeps a dial-up line alive that the provider drops when it sees no
traffic: at a fixed frequency it pings a host, or each server of a list in
turn, or fetches its root document over HTTP, and shows every result.
.
Around it stand network tools (ping, traceroute, a latency monitor, finger,
a resolver and an ISP tree), a dial-up connection manager using pppd, and a
notification-area icon.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ppp")

set(KIVRA_INSTALLED_ICMP_SOCKET_HELPER
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${KIVRA_INSTALL_PROGRAM_DIR}/${KIVRA_ICMP_SOCKET_HELPER})
configure_file(${CMAKE_SOURCE_DIR}/data/debian/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
