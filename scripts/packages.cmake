# Install layout and Debian packages (cpack -G DEB): fruittank (the game, component
# "game") and fruittank-server (component "server"). Included last by CMakeLists.txt.
set(FT_PACKAGE_VERSION 1.0.0)
set(FT_MAINTAINER "FruitTank maintainers <maintainers@users.noreply.c-seed-9f36b2f5.example>")

# Debian wants a copyright file and a compressed changelog in every package's doc folder.
set(FT_DEB_DOCS ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${FT_DEB_DOCS})
string(TIMESTAMP FT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(pkg fruittank fruittank-server)
  file(WRITE ${FT_DEB_DOCS}/${pkg}.copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${pkg}
Upstream-Contact: ${FT_MAINTAINER}

Files: *
Copyright: 2026-2027 FruitTank maintainers
License: proprietary
 All rights reserved. Redistribution only as shipped by the FruitTank maintainers.
")
  # Written again only for a new version: the date would otherwise change every configure.
  set(log ${FT_DEB_DOCS}/${pkg}.changelog)
  set(written "")
  if(EXISTS ${log}.version)
    file(READ ${log}.version written)
  endif()
  if(NOT EXISTS ${log}.gz OR NOT written STREQUAL FT_PACKAGE_VERSION)
    file(WRITE ${log}
"${pkg} (${FT_PACKAGE_VERSION}) unstable; urgency=medium

  * Built from the FruitTank source tree; see CHANGELOG.md for what changed.

 -- ${FT_MAINTAINER}  ${FT_CHANGELOG_DATE}
")
    execute_process(COMMAND gzip -9nf ${log} RESULT_VARIABLE gz)
    if(gz EQUAL 0)
      file(WRITE ${log}.version ${FT_PACKAGE_VERSION})
    else()
      message(WARNING "PACKAGES: gzip failed on ${log}; the packages will lack a changelog")
    endif()
  endif()
endforeach()

set(FT_DOC_GAME ${CMAKE_INSTALL_DATAROOTDIR}/doc/fruittank)
set(FT_DOC_SERVER ${CMAKE_INSTALL_DATAROOTDIR}/doc/fruittank-server)
if(TARGET fruittank)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION ${FT_DOC_GAME} COMPONENT game)
  install(FILES ${FT_DEB_DOCS}/fruittank.copyright DESTINATION ${FT_DOC_GAME} RENAME copyright COMPONENT game)
  install(FILES ${FT_DEB_DOCS}/fruittank.changelog.gz DESTINATION ${FT_DOC_GAME} RENAME changelog.gz COMPONENT game)
endif()
if(TARGET fruittank-server)
  install(TARGETS fruittank-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/server/README.md DESTINATION ${FT_DOC_SERVER} COMPONENT server)
  install(FILES ${FT_DEB_DOCS}/fruittank-server.copyright DESTINATION ${FT_DOC_SERVER} RENAME copyright COMPONENT server)
  install(FILES ${FT_DEB_DOCS}/fruittank-server.changelog.gz DESTINATION ${FT_DOC_SERVER} RENAME changelog.gz COMPONENT server)
  # The unit names the installed binary, so it is written at install time, when the
  # prefix is known (cpack installs to /usr, a plain install to /usr/local). Under /usr
  # units live in /lib/systemd/system, elsewhere under the prefix.
  set(unit_src ${CMAKE_SOURCE_DIR}/server/fruittank-server.service)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(prefix STREQUAL \"/usr\")
      set(unit_dir \"/lib/systemd/system\")
    else()
      set(unit_dir \"\${prefix}/lib/systemd/system\")
    endif()
    file(READ \"${unit_src}\" unit)
    string(REPLACE \"/usr/bin/fruittank-server\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}/fruittank-server\" unit \"\${unit}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${unit_dir}\")
    file(WRITE \"\$ENV{DESTDIR}\${unit_dir}/fruittank-server.service\" \"\${unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${unit_dir}/fruittank-server.service\")
  " COMPONENT server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fruittank)
set(CPACK_PACKAGE_VERSION ${FT_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${FT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/fruittank")
# Folders 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME fruittank)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The game draws its text in Comfortaa, or DejaVu where that is missing.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-comfortaa | fonts-dejavu-core")
# cpack indents the lines after the summary itself.
set(CPACK_COMPONENT_GAME_DESCRIPTION "portrait physics puzzle game
FruitTank is a portrait physics puzzle game for one player. Its daily, weekly
and all-time boards run on a built-in service or on a shared fruittank-server.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME fruittank-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "leaderboard service of the FruitTank game
fruittank-server keeps anonymous device-bound players, display names and the
daily, weekly and all-time boards of FruitTank, in SQLite on one box or in
Redis. A hardened systemd unit is included.")

include(CPack)

# The packages build, hold what they should, the unpacked server signs a player in, and
# lintian finds no error. Packages come from the plain build only.
if(TARGET fruittank AND TARGET fruittank-server AND NOT FT_SANITIZE)
  add_test(NAME Packages COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packages.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Packages PROPERTIES TIMEOUT 600)
endif()
