# Installation and the Debian packages. Two install components, one package each:
#   runtime   -> patient-review: the client, kmq-call, the desktop entry, icons, their manual
#                pages, the administrator's guide, the example machine settings file, and
#                the commented machine settings file itself (a conffile);
#   devserver -> morva-devserver: the stand-in server and its manual page (training and
#                test machines only; workstations do not need it).
# `cmake --install <build>` installs both under CMAKE_INSTALL_PREFIX (the machine settings
# file goes to KMQ_MACHINE_SETTINGS_DIR); `cpack --config <build>/CPackConfig.cmake` builds
# the two .deb files (see packaging/CPack.cmake).
include(GNUInstallDirs)

# Where Qt looks for the machine scope by default (the first folder of XDG_CONFIG_DIRS).
set(KMQ_MACHINE_SETTINGS_DIR /etc/xdg/Morva CACHE PATH
    "Folder of the machine settings file registry.conf")

install(TARGETS patient-review kmq-call RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS morva-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
# The server's hashing helper, which it finds at ../libexec/morva-devserver/ from its folder.
install(TARGETS morva-hasher RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/morva-devserver
        COMPONENT devserver)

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
# keeps the output free of time stamps so that the packages are reproducible.
find_program(KMQ_GZIP gzip REQUIRED)
set(gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(gz_files)
foreach(entry patient-review:runtime kmq-call:runtime morva-devserver:devserver)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 page)
  list(GET entry 1 component)
  set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  add_custom_command(OUTPUT ${gz_dir}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
    COMMAND ${KMQ_GZIP} -9 -n -c ${src} > ${gz_dir}/${page}.1.gz
    DEPENDS ${src} VERBATIM)
  list(APPEND gz_files ${gz_dir}/${page}.1.gz)
  install(FILES ${gz_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endforeach()
add_custom_command(OUTPUT ${gz_dir}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
  COMMAND ${KMQ_GZIP} -9 -n -c ${KMQ_PACKAGING_DIR}/changelog > ${gz_dir}/changelog.Debian.gz
  DEPENDS ${KMQ_PACKAGING_DIR}/changelog VERBATIM)
list(APPEND gz_files ${gz_dir}/changelog.Debian.gz)
add_custom_target(kmq_packaging_files ALL DEPENDS ${gz_files})

# Debian keeps these under each package's name; both packages carry the copyright and the
# changelog of their common source.
foreach(entry patient-review:runtime morva-devserver:devserver)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 package)
  list(GET entry 1 component)
  install(FILES ${KMQ_PACKAGING_DIR}/copyright ${gz_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/docs/administrator-guide.md
              ${CMAKE_SOURCE_DIR}/docs/registry.conf.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/patient-review COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/devserver/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morva-devserver COMPONENT devserver)

# The machine settings file, every line a comment: it documents the keys where the
# administrator edits them, and changes nothing as shipped. The programs never write it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/registry.conf.example
        DESTINATION ${KMQ_MACHINE_SETTINGS_DIR} RENAME registry.conf COMPONENT runtime)

include(${KMQ_PACKAGING_DIR}/CPack.cmake)

# Builds the packages from this build tree and checks what is in them (needs dpkg-deb;
# lintian and desktop-file-validate are run when installed).
add_test(NAME package_deb
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/check-package.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/testtmp/package_deb)
# Exit status 77: a tool the check needs is missing (reported as skipped).
set_tests_properties(package_deb PROPERTIES LABELS e2e TIMEOUT 300
  FIXTURES_REQUIRED kmq_tmp SKIP_RETURN_CODE 77)
