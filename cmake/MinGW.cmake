# What both Windows cross toolchains share; each sets CMAKE_SYSTEM_PROCESSOR and
# BREVIO_MINGW_TRIPLE first. The -posix flavour of Debian's MinGW-w64 compilers is
# the one whose libstdc++ has std::thread (the test gateway needs it); the -win32
# flavour has none. CTest runs the Windows programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${BREVIO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BREVIO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BREVIO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only, never from the build host;
# programs (cmake, objdump) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${BREVIO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
