# Linux on arm64: the cross build of cmake/linux-cross.cmake for it.
set(TAMBLORIN_CROSS_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
