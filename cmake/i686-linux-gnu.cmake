# 32-bit x86 (Debian i386): Debian's g++-i686-linux-gnu, tests under qemu-i386.
# Its double arithmetic goes to SSE2 (CMakeLists.txt): x87 registers would
# keep intermediates in 80 bits.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CK_FORMULA_TRIPLE i686-linux-gnu)
set(CK_FORMULA_QEMU qemu-i386)
set(CK_FORMULA_BUILD_NAME i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
