# libck_formula: the command's arithmetic for C and C++ programs, shared
# (libck_formula.so.1) and static (libck_formula.a), with its header, a
# pkg-config file and a CMake package.  TurnPoint is compiled once more
# from the commands' own units, position-independent and with every symbol
# hidden but the ck_formula_ ones; the commands keep linking their own
# static copy, so ck_formula's start-up stays what it was.  Nothing in it
# throws or needs RTTI, and it is linked by the C driver: a C program
# links it without libstdc++.
enable_language(C)
include(CMakePackageConfigHelpers)

set(sources src/libck_formula.cpp src/turn.cpp src/matrix.cpp src/turn_expanded.cpp src/turn_points.cpp)
if(CK_FORMULA_CORRECTLY_ROUNDED)
	list(APPEND sources src/crsincos.cpp src/crsincos_vec.cpp)
endif()
# ck_formula.h's version numbers, from project(): one version for the
# library, its packages and the header.
configure_file(cmake/ck_formula_version.h.in include/ck_formula_version.h @ONLY)
add_library(ck_formula_objects OBJECT ${sources})
target_link_libraries(ck_formula_objects PRIVATE ck_formula_flags)
target_include_directories(ck_formula_objects PRIVATE src ${PROJECT_BINARY_DIR}/include)
target_compile_options(ck_formula_objects PRIVATE -fno-exceptions -fno-rtti)
target_compile_definitions(ck_formula_objects PRIVATE
	$<$<BOOL:${CK_FORMULA_CORRECTLY_ROUNDED}>:CK_FORMULA_CORRECTLY_ROUNDED>)
set_target_properties(ck_formula_objects PROPERTIES CXX_EXTENSIONS OFF
	POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

set(map ${PROJECT_SOURCE_DIR}/src/libck_formula.map)
add_library(ck_formula_shared SHARED $<TARGET_OBJECTS:ck_formula_objects>)
target_link_options(ck_formula_shared PRIVATE LINKER:--version-script=${map} LINKER:--no-undefined
	LINKER:--as-needed)
# No crtfastmath.o, whatever the builder's flags: its start-up code would
# turn flush-to-zero on in every program that loads the library.  The
# options come after CMAKE_C_FLAGS and the linker flags on the link line;
# -Ofast needs g++'s -mno-daz-ftz besides, and a compiler without it is
# refused rather than allowed to link that code in.
include(CheckLinkerFlag)
check_linker_flag(C -mno-daz-ftz CK_FORMULA_HAVE_NO_DAZ_FTZ)
set(link_flags ${CK_FORMULA_FP_LINK_FLAGS})
if(CK_FORMULA_HAVE_NO_DAZ_FTZ)
	list(APPEND link_flags -mno-daz-ftz)
elseif("${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${CMAKE_BUILD_TYPE}} ${CMAKE_SHARED_LINKER_FLAGS}" MATCHES "-Ofast")
	message(FATAL_ERROR "-Ofast in the C or linker flags would link start-up code into "
		"libck_formula that turns flush-to-zero on in every program that loads it, and this "
		"compiler cannot keep it out (no -mno-daz-ftz): configure without -Ofast")
endif()
target_link_options(ck_formula_shared PRIVATE ${link_flags})
# libc is a prerequisite of every shared library, even one that calls none
# of its functions; libstdc++, which the C++ driver would name, is none.
target_link_libraries(ck_formula_shared PRIVATE -Wl,--no-as-needed c -Wl,--as-needed)
set_target_properties(ck_formula_shared PROPERTIES OUTPUT_NAME ck_formula EXPORT_NAME ck_formula
	VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${map})
add_library(ck_formula_static STATIC $<TARGET_OBJECTS:ck_formula_objects>)
set_target_properties(ck_formula_static PROPERTIES OUTPUT_NAME ck_formula EXPORT_NAME ck_formula_static)
# The archive holds one object, its units linked together and every hidden
# symbol made local: a program that links it sees only the ck_formula_
# names, as with the shared library, and cannot clash with TurnPoint or
# MultMatrix.  On 32-bit x86 the compiler's __x86.get_pc_thunk helpers
# stay global: each lies in a COMDAT group, and where the program's own
# copy is the one kept, a local name for ours would point into a section
# the linker has thrown away.
if(CMAKE_OBJCOPY AND CMAKE_LINKER)
	set(combined ${PROJECT_BINARY_DIR}/ck_formula_static.o)
	set(thunks "")
	if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
		set(thunks COMMAND ${CMAKE_OBJCOPY} --wildcard --globalize-symbol=__x86.get_pc_thunk.* ${combined})
	endif()
	add_custom_command(TARGET ck_formula_static POST_BUILD
		COMMAND ${CMAKE_LINKER} -r -o ${combined} $<TARGET_OBJECTS:ck_formula_objects>
		COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${combined}
		${thunks}
		COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:ck_formula_static>
		COMMAND ${CMAKE_AR} qc $<TARGET_FILE:ck_formula_static> ${combined}
		COMMAND ${CMAKE_RANLIB} $<TARGET_FILE:ck_formula_static>
		VERBATIM COMMAND_EXPAND_LISTS)
endif()
foreach(lib ck_formula_shared ck_formula_static)
	target_link_libraries(${lib} PRIVATE m)
	target_include_directories(${lib} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
		$<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
	set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE C)
endforeach()
add_library(ck_formula::ck_formula ALIAS ck_formula_shared)
add_library(ck_formula::ck_formula_static ALIAS ck_formula_static)

# The pkg-config file finds its prefix from where it lies, so that the
# installed tree can be moved (or installed with --prefix); in /usr, as a
# distribution's package, it names /usr, whose directories pkg-config
# leaves out of the flags.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
	set(pc_prefix /usr)
else()
	string(REGEX REPLACE "[^/]+" ".." pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
	set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
configure_file(cmake/ck_formula.pc.in ck_formula.pc @ONLY)
set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/ck_formula)
configure_package_config_file(cmake/ck_formula-config.cmake.in ck_formula-config.cmake
	INSTALL_DESTINATION ${cmakedir})
write_basic_package_version_file(ck_formula-config-version.cmake COMPATIBILITY SameMajorVersion)

install(TARGETS ck_formula_shared EXPORT ck_formula
	LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libck-formula1 NAMELINK_SKIP)
install(TARGETS ck_formula_shared EXPORT ck_formula
	LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libck-formula-dev NAMELINK_ONLY)
install(TARGETS ck_formula_static EXPORT ck_formula
	ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libck-formula-dev)
install(FILES src/ck_formula.h ${PROJECT_BINARY_DIR}/include/ck_formula_version.h
	DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libck-formula-dev)
install(FILES ${PROJECT_BINARY_DIR}/ck_formula.pc
	DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libck-formula-dev)
install(EXPORT ck_formula NAMESPACE ck_formula:: FILE ck_formula-targets.cmake
	DESTINATION ${cmakedir} COMPONENT libck-formula-dev)
install(FILES ${PROJECT_BINARY_DIR}/ck_formula-config.cmake ${PROJECT_BINARY_DIR}/ck_formula-config-version.cmake
	DESTINATION ${cmakedir} COMPONENT libck-formula-dev)
add_custom_command(OUTPUT ck_formula_turn.3.gz
	COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/ck_formula_turn.3 > ck_formula_turn.3.gz
	DEPENDS man/ck_formula_turn.3)
add_custom_target(ck_formula_man3 ALL DEPENDS ck_formula_turn.3.gz)
install(FILES ${PROJECT_BINARY_DIR}/ck_formula_turn.3.gz
	DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT libck-formula-dev)
