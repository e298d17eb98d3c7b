# Builds the linux/arm64 file on an x86-64 Debian machine with Debian's cross
# compiler (g++-aarch64-linux-gnu) and the :arm64 packages of RE2, c-ares and
# GoogleTest (tools/install-deps.sh installs them):
#
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The tests run the arm64 programs through qemu-aarch64-static, so they pass
# whether or not the kernel hands aarch64 files to qemu by itself (binfmt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch folders: /usr/lib/aarch64-linux-gnu holds the :arm64
# libraries, and only those may be found for this build.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(HOPWISE_QEMU_AARCH64 qemu-aarch64-static)
if(HOPWISE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HOPWISE_QEMU_AARCH64})
endif()
