# The Debian package: make package leaves build/trevanix_VERSION_ARCH.deb. It holds what
# cmake --install installs, except the font: setam.ttf is a link to fonts-dejavu-core's
# DejaVuSans.ttf, and the package depends on that font's package.
set(TREVANIX_PACKAGE_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
file(RELATIVE_PATH TREVANIX_FONT_LINK /usr/${TREVANIX_DATA_DIR} ${TREVANIX_PACKAGE_FONT})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ${TREVANIX_FONT_LINK} ${CMAKE_BINARY_DIR}/package/setam.ttf SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/setam.ttf DESTINATION ${TREVANIX_DATA_DIR}
        COMPONENT package EXCLUDE_FROM_ALL)

# Debian's documentation: the copyright file and the changelog, compressed without a time.
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES data/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trevanix COMPONENT package EXCLUDE_FROM_ALL)

# The package's architecture is the target's: for a cross build, the toolchain's.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE TREVANIX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE TREVANIX_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevanix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};trevanix;Unspecified;/" "${CMAKE_BINARY_DIR};trevanix;package;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Trevanix developers <trevanix@users.noreply.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TREVANIX_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the libraries' packages from the sysroot's own dpkg database (see
  # scripts/pi-sysroot.sh), when cpack runs: the programs are built by then.
  set(TREVANIX_SHLIBDEPS_BINARIES $<TARGET_FILE:trevanix> $<TARGET_FILE:trevanix-hrv>)
  if(TARGET trevanix-sim)
    list(APPEND TREVANIX_SHLIBDEPS_BINARIES $<TARGET_FILE:trevanix-sim>)
  endif()
  get_filename_component(TREVANIX_DPKG_ADMIN ${CMAKE_SYSROOT}/../dpkg ABSOLUTE)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/cross-depends.cmake CONTENT "
set(binaries \"${TREVANIX_SHLIBDEPS_BINARIES}\")
set(work ${CMAKE_BINARY_DIR}/package/shlibdeps)
file(REMOVE_RECURSE \${work})
file(WRITE \${work}/debian/control \"Source: trevanix\\n\\nPackage: trevanix\\nArchitecture: any\\n\")
execute_process(COMMAND \${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${TREVANIX_DEB_ARCH}
                dpkg-shlibdeps --admindir=${TREVANIX_DPKG_ADMIN}
                -l${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}
                -l${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} -O \${binaries}
                WORKING_DIRECTORY \${work} OUTPUT_VARIABLE said ERROR_VARIABLE warned
                RESULT_VARIABLE failed)
if(failed OR NOT said MATCHES \"shlibs:Depends=\")
  message(FATAL_ERROR \"dpkg-shlibdeps found no dependencies: \${said}\${warned}\")
endif()
string(REGEX REPLACE \".*shlibs:Depends=([^\\n]*).*\" \"\\\\1\" depends \"\${said}\")
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${depends}, fonts-dejavu-core\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/cross-depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live monitor for a serial pulse-sensor board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Trevanix shows the pulse from a pulse-sensor board, such as an Arduino
with a photoplethysmography sensor, that sends sample, rate and beat records
over a USB serial line at 115200 baud. It finds the board's port by itself,
draws every record as a sweeping trace, shows the pulse rate and a beat
indicator, and can record a session to CSV and play it back. A simulated
sensor, trevanix-sim, comes with it.")
set(CPACK_PACKAGE_FILE_NAME trevanix_${PROJECT_VERSION}_${TREVANIX_DEB_ARCH})
include(CPack)
