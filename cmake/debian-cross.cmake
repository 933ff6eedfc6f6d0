# Shared part of the cross toolchain files: Debian's cross g++ for
# CK_FORMULA_TRIPLE (package g++-TRIPLE) and qemu-user (package qemu-user)
# as the emulator that ctest runs every test under, the target's libraries
# taken from the cross toolchain's sysroot /usr/TRIPLE.
#
# A toolchain file sets CMAKE_SYSTEM_PROCESSOR, CK_FORMULA_TRIPLE,
# CK_FORMULA_QEMU (the qemu-user binary's name) and CK_FORMULA_BUILD_NAME
# (the build's name in .ci/reproduce.sh, which reads these lines), each on
# a line of its own as set(NAME value), then includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CK_FORMULA_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CK_FORMULA_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CK_FORMULA_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CK_FORMULA_QEMU_PATH ${CK_FORMULA_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CK_FORMULA_QEMU_PATH} -L /usr/${CK_FORMULA_TRIPLE})
