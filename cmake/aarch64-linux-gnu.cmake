# 64-bit Arm (Debian arm64): Debian's g++-aarch64-linux-gnu, tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CK_FORMULA_TRIPLE aarch64-linux-gnu)
set(CK_FORMULA_QEMU qemu-aarch64)
set(CK_FORMULA_BUILD_NAME aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
