# Read by cpack while it packages.  lintian rejects a statically linked
# binary, and the C library's security fixes would never reach one.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_CK_FORMULA_STATIC)
	message(FATAL_ERROR "ck_formula: the Debian package holds the dynamically "
		"linked build: configure with -DCK_FORMULA_STATIC=OFF")
endif()
# The packages install in /usr, and only a build configured for /usr has
# the multiarch library directory (lib/TRIPLET) and a pkg-config file that
# names /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_CK_FORMULA_PREFIX STREQUAL "/usr")
	message(FATAL_ERROR "ck_formula: the Debian packages install in /usr: configure "
		"a new build directory with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
