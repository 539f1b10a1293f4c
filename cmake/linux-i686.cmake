# A 32-bit Linux build (-m32), run under user-mode emulation of i386: the
# paths that only a 32-bit build takes (positions and range checks in
# 32-bit words, the SSE2 kernel behind its target attribute and processor
# check), tested on a host that runs no 32-bit code itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)

find_program(QEMU_I386 NAMES qemu-i386-static qemu-i386)
if(QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
endif()
