# The Windows download: cpack -G ZIP makes ck_formula-VERSION-win64.zip,
# one folder of that name with the .exe files, LICENSE, a README.txt of
# its own (how to run them from a Windows prompt; the project's README
# points at files the zip does not hold) and the manual pages as plain
# UTF-8 text (X.txt for man/X.1), which a Windows user can read without man.  Included by CMakeLists.txt in a Windows
# build instead of the Debian package; the text pages are made at build
# time with groff (Debian's groff-base).  The install step first checks
# that every file it copies is built.
set(texts "")
find_program(CK_FORMULA_GROFF groff)
if(CK_FORMULA_GROFF)
	foreach(page ${pages})
		get_filename_component(name ${page} NAME_WE)
		# tbl for the tables; no bold, underline or overstrike, only text.
		add_custom_command(OUTPUT ${name}.txt
			COMMAND ${CK_FORMULA_GROFF} -t -man -Tutf8 -P-cbou
				${PROJECT_SOURCE_DIR}/${page} > ${name}.txt
			DEPENDS ${page})
		list(APPEND installed ${PROJECT_BINARY_DIR}/${name}.txt)
		list(APPEND texts ${PROJECT_BINARY_DIR}/${name}.txt)
	endforeach()
	add_custom_target(ck_formula_manual_text ALL DEPENDS ${texts})
else()
	message(WARNING "groff not found, so the manual pages are left out of the "
		"Windows download: install it (apt-get install groff-base) and configure again")
endif()

ck_formula_install_check()
install(TARGETS ${programs} RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/README.txt ${texts} DESTINATION .)

set(CPACK_PACKAGE_NAME ck_formula)
set(CPACK_PACKAGE_VENDOR "The ck_formula authors")
set(CPACK_PACKAGE_FILE_NAME ck_formula-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
