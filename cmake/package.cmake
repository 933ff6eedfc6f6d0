# cpack -G DEB makes the Debian package ck-formula from what the build
# installs.  It holds the dynamically linked build (configure with
# -DCK_FORMULA_STATIC=OFF), so that the C library's security updates reach
# it; cmake/package-check.cmake refuses a static one.
set(CPACK_PACKAGE_NAME ck-formula)
set(CPACK_PACKAGE_VENDOR "The ck_formula authors")
set(CPACK_PACKAGE_CONTACT "The ck_formula authors <ck-formula@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a point about an axis through the origin")
set(CPACK_PACKAGE_DESCRIPTION "\
ck_formula turns one point in 3-D space about an axis through the origin,
set by a tilt and an azimuth angle, through an angle given as a rate times
an interval, and prints the turned point as three tab-separated numbers
with fourteen decimals.

The rotation is composed from elementary turns about the x and y axes in
one fixed order, with every product and sum rounded to double, so that the
same arguments print the same digits on every build. It reads nothing but
its nine arguments and is meant to be called from scripts.

ck_formula_batch turns many points in one process: for each input line of
nine fields it writes exactly the line that one ck_formula call would, in
input order, in as many threads as there are CPUs.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_CK_FORMULA_STATIC ${ck_formula_link_static})
set(CPACK_CK_FORMULA_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-check.cmake)
if(CK_FORMULA_LIBRARY)
	include(${CMAKE_CURRENT_LIST_DIR}/library-package.cmake)
endif()
include(CPack)
