# Builds for 64-bit Windows with Debian's mingw-w64 cross compiler (GCC, its
# POSIX threads flavour, which std::thread needs). Used by .ci/cross.sh to
# compile the core and run its tests under Wine; release wheels for Windows are
# built with Zig (cmake/zig-toolchain.cmake). Executables are linked
# statically, so that Wine needs none of the compiler's DLLs.
#
#   MORVEX_CROSS_PREFIX  folders searched for the target's libraries and CMake
#                        packages (GoogleTest built for Windows), ;-separated
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

if(NOT MORVEX_CROSS_PREFIX AND DEFINED ENV{MORVEX_CROSS_PREFIX})
  set(MORVEX_CROSS_PREFIX "$ENV{MORVEX_CROSS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVEX_CROSS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${MORVEX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
