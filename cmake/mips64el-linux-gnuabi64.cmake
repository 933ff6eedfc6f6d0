# 64-bit MIPS, little-endian (Debian mips64el): Debian's g++-mips64el-linux-gnuabi64, tests under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(CK_FORMULA_TRIPLE mips64el-linux-gnuabi64)
set(CK_FORMULA_QEMU qemu-mips64el)
set(CK_FORMULA_BUILD_NAME mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
