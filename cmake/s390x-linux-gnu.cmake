# IBM Z, big-endian (Debian s390x): Debian's g++-s390x-linux-gnu, tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CK_FORMULA_TRIPLE s390x-linux-gnu)
set(CK_FORMULA_QEMU qemu-s390x)
set(CK_FORMULA_BUILD_NAME s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
