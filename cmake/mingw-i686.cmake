# The 32-bit Windows console program, as it ships, tested under Wine's
# 32-bit loader (where the host runs 32-bit code).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triple i686-w64-mingw32)
set(wine_loaders wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
