# The Debian packages, one per install component (see cmake/Install.cmake):
#   patient-review   the client and kmq-call, for every workstation;
#   morva-devserver  the stand-in server, for training and test machines only.
# Their run-time library dependencies come from dpkg-shlibdeps, so they name Debian's own
# Qt, SQLite and C library packages at the versions the build machine linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME patient-review)
set(CPACK_PACKAGE_VENDOR "Blind Rehabilitation Service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TELO patient review maintainers <telo-review@morva.example>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY patient-review)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime devserver)
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://telo-review.morva.example/")
# Both packages come from one source (and share its changelog).
set(CPACK_DEBIAN_PACKAGE_SOURCE patient-review)

# patient-review. Qt finds its window-system plugins (xcb, wayland) in qt6-qpa-plugins,
# which the libraries themselves do not pull in; without them no window opens.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME patient-review)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"patient review client for blind-rehabilitation coordinators
patient-review is the desktop program with which a TELO coordinator signs on
to a Morva server, finds and confirms a patient, records Pre/Post and Annual
reviews with an electronic signature, and reads stored reviews back, printed
or saved as PDF.

The package also holds kmq-call, which makes one remote procedure call from
the command line, the administrator's guide and a commented machine settings
file, /etc/xdg/Morva/registry.conf.")
# The machine settings file is the administrator's: dpkg keeps an edited copy on upgrade.
set(kmq_conffiles ${CMAKE_BINARY_DIR}/packaging/runtime/conffiles)
file(WRITE ${kmq_conffiles} "${KMQ_MACHINE_SETTINGS_DIR}/registry.conf\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${kmq_conffiles})

# morva-devserver.
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME morva-devserver)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION
"stand-in Morva server for TELO patient review training and tests
morva-devserver is a real server for the broker's wire protocol with invented
demo data (patients, notifications, users, divisions, reviews) kept in one
SQLite file. It serves the sign-on and patient review procedures that
patient-review uses, so that a training room or a test run needs no Morva
server. Workstations do not need this package.")

include(CPack)
