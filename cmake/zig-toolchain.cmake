# Builds with Zig's clang, libc++, libc and linker, so that one machine can
# target an older glibc (manylinux), musl, other architectures and, through the
# same triples, macOS and Windows. Zig links libc++ statically: the module needs
# no libstdc++ of the user's system.
#
#   MORVEX_ZIG_TARGET  a Zig target triple, e.g. x86_64-linux-gnu.2.17,
#                      aarch64-linux-gnu.2.17, x86_64-linux-musl,
#                      aarch64-macos, x86_64-windows-gnu (required)
#   MORVEX_ZIG         the zig executable; by default the one of the `ziglang`
#                      package of the Python that runs the build
#
# Both may be given as CMake cache variables (-D, or scikit-build-core's
# cmake.define) or as environment variables. For musl targets the file sets
# MORVEX_LIBC_SONAME, the name under which the target systems know the C
# library.

foreach(setting MORVEX_ZIG_TARGET MORVEX_ZIG)
  if(NOT ${setting} AND DEFINED ENV{${setting}})
    set(${setting} "$ENV{${setting}}")
  endif()
endforeach()
# try_compile projects read this file again; they need the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVEX_ZIG_TARGET MORVEX_ZIG)

if(NOT MORVEX_ZIG_TARGET)
  message(FATAL_ERROR "zig-toolchain: set MORVEX_ZIG_TARGET to a Zig target triple")
endif()

if(NOT MORVEX_ZIG)
  if(Python_EXECUTABLE)
    set(zig_python "${Python_EXECUTABLE}")
  else()
    find_program(zig_python NAMES python3 python REQUIRED)
  endif()
  execute_process(
    COMMAND "${zig_python}" -c
            "import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), 'zig'))"
    OUTPUT_VARIABLE MORVEX_ZIG
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zig_lookup)
  if(NOT zig_lookup EQUAL 0)
    message(FATAL_ERROR "zig-toolchain: ${zig_python} has no `ziglang` package; "
                        "pip install ziglang, or set MORVEX_ZIG to a zig executable")
  endif()
endif()

string(REPLACE "-" ";" zig_triple "${MORVEX_ZIG_TARGET}")
list(GET zig_triple 0 zig_arch)
list(GET zig_triple 1 zig_os)
list(APPEND zig_triple "")
list(GET zig_triple 2 zig_abi)
if(zig_os STREQUAL "linux")
  set(CMAKE_SYSTEM_NAME Linux)
elseif(zig_os MATCHES "^macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX "${CMAKE_CURRENT_LIST_DIR}/zig-darwin-rules.cmake")
elseif(zig_os STREQUAL "windows")
  set(CMAKE_SYSTEM_NAME Windows)
else()
  message(FATAL_ERROR "zig-toolchain: no CMake system name for the Zig OS '${zig_os}'")
endif()
set(CMAKE_SYSTEM_PROCESSOR "${zig_arch}")

if(zig_abi STREQUAL "musl")
  # Zig links against a C library named libc.so; musl systems install theirs
  # as libc.musl-<arch>.so.1, the name that Alpine's own builds record and
  # the musllinux platform tag allows. The project renames the dependency.
  set(MORVEX_LIBC_SONAME "libc.musl-${zig_arch}.so.1")
endif()

# Given as the compiler's target, the triple goes on every compile and link
# command, and CMake identifies the compiler from an object file instead of
# linking an executable, which would make Zig build its C++ runtime once more.
set(CMAKE_C_COMPILER "${MORVEX_ZIG}" cc)
set(CMAKE_CXX_COMPILER "${MORVEX_ZIG}" c++)
set(CMAKE_C_COMPILER_TARGET "${MORVEX_ZIG_TARGET}")
set(CMAKE_CXX_COMPILER_TARGET "${MORVEX_ZIG_TARGET}")
# Nor do its later probes link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Zig's driver hands clang -O2 whatever -O level it is given, and keeps frame
# pointers; the compilers' own -O3 builds do neither. Without these flags the
# engine runs about 10% slower than a GCC build of the same code.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT "-Xclang -O3 -fomit-frame-pointer")
endforeach()

# Zig's archiver reads objects of every target, which the host's may not.
# CMake runs an archiver as one program: two small scripts run Zig's, shell
# scripts on a POSIX build machine, batch files on Windows.
set(zig_tools "${CMAKE_BINARY_DIR}/zig-tools")
foreach(tool ar ranlib)
  if(CMAKE_HOST_WIN32)
    set(zig_tool "${zig_tools}/${tool}.cmd")
    file(CONFIGURE OUTPUT "${zig_tool}" CONTENT "@\"${MORVEX_ZIG}\" ${tool} %*\r\n" @ONLY)
  else()
    set(zig_tool "${zig_tools}/${tool}")
    file(CONFIGURE OUTPUT "${zig_tool}" CONTENT "#!/bin/sh\nexec \"${MORVEX_ZIG}\" ${tool} \"$@\"\n"
         @ONLY)
    file(CHMOD "${zig_tool}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  string(TOUPPER "${tool}" tool_variable)
  set(CMAKE_${tool_variable} "${zig_tool}" CACHE FILEPATH "Zig's ${tool}" FORCE)
endforeach()
