# CMake's rules for Apple's systems, where Zig's linker needs others (read
# through CMAKE_USER_MAKE_RULES_OVERRIDE_CXX, after CMake's platform files).
#
# Zig's Mach-O linker cannot link a bundle (-bundle, CMake's form of a module
# there): the module is linked as a dynamic library, which the interpreter
# loads alike.
set(CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS "-shared -Wl,-headerpad_max_install_names")
