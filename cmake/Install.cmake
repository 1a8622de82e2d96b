# Installation and the Debian package: the three programs, the desktop entry, the icons and
# the manual pages. `cmake --install <build>` installs under CMAKE_INSTALL_PREFIX;
# `cpack --config <build>/CPackConfig.cmake` builds the .deb (see packaging/CPack.cmake).
include(GNUInstallDirs)

foreach(program patient-review morva-devserver kmq-call)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

set(KMQ_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${KMQ_PACKAGING_DIR}/patient-review.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES ${KMQ_PACKAGING_DIR}/icons/patient-review.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
foreach(size 16 32 48 64 128 256)
  install(FILES ${KMQ_PACKAGING_DIR}/icons/patient-review-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME patient-review.png COMPONENT runtime)
endforeach()

# Manual pages and the Debian changelog go in compressed, as Debian policy asks; gzip -n
# keeps the output free of time stamps so that the package is reproducible.
find_program(KMQ_GZIP gzip REQUIRED)
set(gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(gz_files)
foreach(page patient-review morva-devserver kmq-call)
  set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  add_custom_command(OUTPUT ${gz_dir}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
    COMMAND ${KMQ_GZIP} -9 -n -c ${src} > ${gz_dir}/${page}.1.gz
    DEPENDS ${src} VERBATIM)
  list(APPEND gz_files ${gz_dir}/${page}.1.gz)
  install(FILES ${gz_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endforeach()
add_custom_command(OUTPUT ${gz_dir}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
  COMMAND ${KMQ_GZIP} -9 -n -c ${KMQ_PACKAGING_DIR}/changelog > ${gz_dir}/changelog.Debian.gz
  DEPENDS ${KMQ_PACKAGING_DIR}/changelog VERBATIM)
list(APPEND gz_files ${gz_dir}/changelog.Debian.gz)
add_custom_target(kmq_packaging_files ALL DEPENDS ${gz_files})

# Debian keeps these under the package's name, not the project's.
set(KMQ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/patient-review)
install(FILES ${KMQ_PACKAGING_DIR}/copyright DESTINATION ${KMQ_DOC_DIR} COMPONENT runtime)
install(FILES ${gz_dir}/changelog.Debian.gz DESTINATION ${KMQ_DOC_DIR} COMPONENT runtime)

include(${KMQ_PACKAGING_DIR}/CPack.cmake)

# Builds the package from this build tree and checks what is in it (needs dpkg-deb;
# lintian and desktop-file-validate are run when installed).
if(TARGET patient-review AND TARGET morva-devserver AND TARGET kmq-call)
  add_test(NAME package_deb
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/check-package.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/testtmp/package_deb)
  # Exit status 77: a tool the check needs is missing (reported as skipped).
  set_tests_properties(package_deb PROPERTIES LABELS e2e TIMEOUT 300
    FIXTURES_REQUIRED kmq_tmp SKIP_RETURN_CODE 77)
endif()
