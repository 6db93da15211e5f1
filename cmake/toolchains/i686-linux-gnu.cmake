# Linux on 32-bit x86 with Debian's g++-i686-linux-gnu; the programs run
# under QEMU's user mode with the cross sysroot's libraries (a 64-bit kernel
# need not run 32-bit programs itself). Linked statically: under Debian's
# qemu-i386 7.2 a dynamically linked 32-bit program hangs as it starts a
# thread, which the language server's checks do.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-find.cmake)
