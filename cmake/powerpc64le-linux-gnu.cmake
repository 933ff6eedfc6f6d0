# 64-bit POWER, little-endian (Debian ppc64el): Debian's g++-powerpc64le-linux-gnu, tests under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CK_FORMULA_TRIPLE powerpc64le-linux-gnu)
set(CK_FORMULA_QEMU qemu-ppc64le)
set(CK_FORMULA_BUILD_NAME ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
