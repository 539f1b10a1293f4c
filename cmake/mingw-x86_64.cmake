# The same Windows sources as a 64-bit program, tested under wine64: the
# Windows suite on a host whose kernel runs no 32-bit code, where Wine's
# 32-bit loader cannot start.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triple x86_64-w64-mingw32)
set(wine_loaders wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
