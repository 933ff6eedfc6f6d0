# The Python module ck_formula, built in the build tree with setup.py (the
# same sources and flags as pip install .) where Debian's Python has NumPy,
# so that the tests can import it from there.
set(CK_FORMULA_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
	"The Python with NumPy that builds and tests the module")
# Not in a sanitizer build: its helpers could not be loaded into a Python
# that was built without the sanitizer's runtime.
set(ck_formula_python OFF)
if(CK_FORMULA_PYTHON AND EXISTS ${CK_FORMULA_PYTHON_EXECUTABLE} AND NOT CK_FORMULA_SANITIZE
    AND NOT CK_FORMULA_SANITIZE_THREAD)
	# Looked up, not imported: importing NumPy would cost configuring a
	# good part of a second.
	execute_process(COMMAND ${CK_FORMULA_PYTHON_EXECUTABLE} -c
		"import importlib.util as u; print(';'.join(m for m in ('numpy', 'setuptools', 'pytest') if u.find_spec(m)))"
		OUTPUT_VARIABLE modules OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	if("numpy" IN_LIST modules AND "setuptools" IN_LIST modules)
		set(ck_formula_python ON)
	endif()
	if("pytest" IN_LIST modules)
		set(CK_FORMULA_HAVE_PYTEST ON)
	endif()
endif()
if(ck_formula_python)
	# The builder's C and C++ flags go in as CFLAGS, as a user's would to
	# pip install: -O3 -march=native or -ffast-math there must change no
	# digit and no process's floating-point environment either.
	set(dir ${PROJECT_BINARY_DIR}/python)
	file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
	file(GLOB package CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/ck_formula/*)
	# The arithmetic as the C library's own objects, where it is built:
	# the module then runs the very code the commands do, flags and all.
	set(objects_env "")
	set(objects "")
	if(TARGET ck_formula_objects)
		file(GENERATE OUTPUT ${dir}/objects.txt CONTENT "$<JOIN:$<TARGET_OBJECTS:ck_formula_objects>,\n>\n")
		set(objects_env CK_FORMULA_OBJECTS_FILE=${dir}/objects.txt)
		set(objects ${dir}/objects.txt $<TARGET_OBJECTS:ck_formula_objects>)
	endif()
	add_custom_command(OUTPUT ${dir}/built
		COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/lib
		COMMAND ${CMAKE_COMMAND} -E env CK_FORMULA_CORRECTLY_ROUNDED=${CK_FORMULA_CORRECTLY_ROUNDED} ${objects_env}
			"CFLAGS=${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}"
			${CK_FORMULA_PYTHON_EXECUTABLE} setup.py -q build --force
			--build-lib ${dir}/lib --build-temp ${dir}/temp
		COMMAND ${CMAKE_COMMAND} -E touch ${dir}/built
		WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
		DEPENDS setup.py CMakeLists.txt python/ck_formula_module.cpp src/turn.cpp src/matrix.cpp
			src/turn_expanded.cpp src/turn_points.cpp src/crsincos.cpp src/crsincos_vec.cpp
			${headers} ${package} ${objects}
		COMMENT "Building the Python module ck_formula")
	add_custom_target(ck_formula_python ALL DEPENDS ${dir}/built)
	if(TARGET ck_formula_objects)
		add_dependencies(ck_formula_python ck_formula_objects)
	endif()
	set(CK_FORMULA_PYTHON_LIB ${dir}/lib)
elseif(CK_FORMULA_PYTHON)
	message(STATUS "ck_formula: no NumPy for ${CK_FORMULA_PYTHON_EXECUTABLE}, the Python module is not built")
endif()
