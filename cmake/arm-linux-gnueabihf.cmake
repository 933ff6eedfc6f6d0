# 32-bit Arm, hard float (Debian armhf): Debian's g++-arm-linux-gnueabihf, tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CK_FORMULA_TRIPLE arm-linux-gnueabihf)
set(CK_FORMULA_QEMU qemu-arm)
set(CK_FORMULA_BUILD_NAME armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
