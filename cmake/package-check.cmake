# Read by cpack while it packages.  lintian rejects a statically linked
# binary, and the C library's security fixes would never reach one.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_CK_FORMULA_STATIC)
	message(FATAL_ERROR "ck_formula: the Debian package holds the dynamically "
		"linked build: configure with -DCK_FORMULA_STATIC=OFF")
endif()
