# x86-64 against musl instead of glibc, linked statically: Debian's
# musl-tools (musl-gcc, a gcc that takes musl's headers and libraries).
#
#	cmake -S . -B build-musl -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-linux-musl.cmake
#
# The program needs the C library only, so the C driver compiles and links
# it as C++ without libstdc++.  musl's sin and cos round otherwise than
# glibc's, so this build takes the correctly rounded ones.  GoogleTest is
# built for glibc's libstdc++: the tests are left to .ci/check_table.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER musl-gcc)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
set(CK_FORMULA_CORRECTLY_ROUNDED ON CACHE BOOL "" FORCE)
set(CK_FORMULA_STATIC ON CACHE BOOL "" FORCE)
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
