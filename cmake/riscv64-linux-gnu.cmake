# 64-bit RISC-V (Debian riscv64): Debian's g++-riscv64-linux-gnu, tests under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CK_FORMULA_TRIPLE riscv64-linux-gnu)
set(CK_FORMULA_QEMU qemu-riscv64)
set(CK_FORMULA_BUILD_NAME riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
