# The Debian package patient-review: one package with the client, the stand-in server and
# kmq-call. Its run-time dependencies come from dpkg-shlibdeps, so they name Debian's own
# Qt, SQLite and C library packages at the versions the build machine linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME patient-review)
set(CPACK_PACKAGE_VENDOR "Blind Rehabilitation Service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TELO patient review maintainers <telo-review@morva.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "patient review client for blind-rehabilitation coordinators")
set(CPACK_PACKAGE_INSTALL_DIRECTORY patient-review)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME patient-review)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://telo-review.morva.example/")
# The extended description; CPack puts the summary above it and indents its lines as the
# control file wants (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"patient-review is the desktop program with which a TELO coordinator signs on
to a Morva server, finds and confirms a patient, records Pre/Post and Annual
reviews with an electronic signature, and reads stored reviews back, printed
or saved as PDF.

The package also holds morva-devserver, a stand-in Morva server with invented
demo data for training and tests, and kmq-call, which makes one remote
procedure call from the command line.")

include(CPack)
