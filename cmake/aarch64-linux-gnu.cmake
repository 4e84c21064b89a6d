# Cross-building for arm64 with Debian's g++-aarch64-linux-gnu; what is built runs here under
# qemu-user (qemu-aarch64) with the cross compiler's own libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The arm64 libraries of a multiarch system (dpkg --add-architecture arm64) through their .pc files.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
# The loader from the cross compiler's folder reads the machine's own ld.so.cache, which names
# the multiarch arm64 libraries once they are installed: a process would then mix the two
# sets of libraries, and a forked child (a death test) hangs. The library path keeps to one.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -E
                                  LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
# cpack would otherwise name the build machine's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
