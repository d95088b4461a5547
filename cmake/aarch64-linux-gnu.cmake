# Cross-compiling for arm64 with Debian's cross compiler, against the arm64 packages that
# multiarch installs beside the machine's own (libraries in /usr/lib/aarch64-linux-gnu). The
# programs built run under qemu's user emulation, which ctest uses as the tests' emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(MORVIK_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVIK_QEMU_AARCH64})
# Libraries and packages of arm64 only; programs (such as the emulator) of this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
