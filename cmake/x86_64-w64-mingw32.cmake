# 64-bit Windows: Debian's g++-mingw-w64-x86-64-posix (mingw-w64 with POSIX
# threads, which std::thread needs), tests under Wine (Debian's wine and
# wine64):
#
#	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# Everything is linked statically, so that an .exe needs no DLL of the
# toolchain's (libstdc++, libgcc, libwinpthread) beside it, and the
# GoogleTest built from its sources links.  Reading and formatting are
# mingw-w64's own (CMakeLists.txt defines __USE_MINGW_ANSI_STDIO), linked
# into the .exe: they round exactly, where msvcrt's printf rounds ties away
# from zero and spells an infinity -1.#INF.  mingw-w64's sin and cos (x87
# code) are far off for large arguments, so this build takes the correctly
# rounded ones unless configured with -DCK_FORMULA_CORRECTLY_ROUNDED=OFF.
#
# Wine runs in a prefix of its own in the build directory, made on the
# first call, with its debug messages off and no Mono or Gecko to install;
# the tests keep its wineserver running while they run (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CK_FORMULA_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${CK_FORMULA_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CK_FORMULA_TRIPLE}-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${CK_FORMULA_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CK_FORMULA_CORRECTLY_ROUNDED ON CACHE BOOL
	"Use the project's own correctly rounded sin and cos instead of the maths library's")

find_program(CK_FORMULA_WINE_PATH wine REQUIRED)
find_program(CK_FORMULA_WINESERVER wineserver REQUIRED)
set(CK_FORMULA_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
	WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${CK_FORMULA_WINE_ENV} ${CK_FORMULA_WINE_PATH})
