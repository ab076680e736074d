# Cross build for 64-bit Arm Linux with Debian's cross toolchain; tests run
# under qemu-user with the guest's own (multiarch) dynamic loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-march=armv8-a+crc+crypto")
set(CMAKE_CXX_FLAGS_INIT "-march=armv8-a+crc+crypto")
set(ZORV_QEMU_CPU "neoverse-n1" CACHE STRING "CPU model qemu-aarch64 emulates for tests")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu ${ZORV_QEMU_CPU})
# The models the tests of the other targets run on: qemu's "max" has SHA3,
# SVE and SVE2 (its vector length 64 bytes unless limited, as sve256=on
# limits it to 32).
set(ZORV_QEMU_CPU_neon_sha3 "max" CACHE STRING "CPU model for the tests of the neon-sha3 target")
set(ZORV_QEMU_CPU_sve256 "max,sve256=on" CACHE STRING "CPU model for the tests of the sve256 target")
# arm64 libraries (GoogleTest, ISA-L) come from Debian multiarch.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
