# The library's two Debian packages beside ck-formula, one .deb for each
# install component: libck-formula1, the shared library, named after its
# SONAME with a symbols file, and libck-formula-dev, what a program is
# built with.  Everything installed without a component is ck-formula.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified libck-formula1 libck-formula-dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ck-formula)
# Each package's description, its summary as the first line.  CPack puts
# the one summary of the set before each, unless it is CPack's own default
# text, so that is what the summary is set to.
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION
	"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_LIBCK-FORMULA1_PACKAGE_NAME libck-formula1)
set(CPACK_DEBIAN_LIBCK-FORMULA1_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBCK-FORMULA1_DESCRIPTION "\
shared library to turn points about an axis through the origin
libck_formula gives C and C++ programs that hold their points in memory
the digits of the ck_formula command: each result is the double whose
fourteen decimals the command prints for the same arguments, whatever
floating-point environment the caller has set.
.
This package holds the shared library.")
# The ldconfig trigger and the symbols file, as dh_makeshlibs makes them.
# The trigger runs ldconfig, so the package has no maintainer scripts:
# cmake/package-fixup.cmake takes out the ones that CPack writes to call
# it, and adds the Multi-Arch field, which CPack cannot write.
configure_file(${PROJECT_SOURCE_DIR}/packaging/libck-formula1.symbols
	${PROJECT_BINARY_DIR}/deb-control/symbols COPYONLY)
file(WRITE ${PROJECT_BINARY_DIR}/deb-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBCK-FORMULA1_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb-control/symbols
	${PROJECT_BINARY_DIR}/deb-control/triggers)
set(CPACK_DEBIAN_LIBCK-FORMULA1_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-fixup.cmake)

set(CPACK_DEBIAN_LIBCK-FORMULA-DEV_PACKAGE_NAME libck-formula-dev)
set(CPACK_DEBIAN_LIBCK-FORMULA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBCK-FORMULA-DEV_PACKAGE_DEPENDS "libck-formula1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBCK-FORMULA-DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_LIBCK-FORMULA-DEV_DESCRIPTION "\
development files of libck_formula, which turns points about an axis
libck_formula gives C and C++ programs that hold their points in memory
the digits of the ck_formula command: each result is the double whose
fourteen decimals the command prints for the same arguments, whatever
floating-point environment the caller has set.
.
This package holds the header, the static library, the pkg-config file,
the CMake package and the manual page ck_formula_turn(3).")

foreach(component libck-formula1 libck-formula-dev)
	install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
		DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()
