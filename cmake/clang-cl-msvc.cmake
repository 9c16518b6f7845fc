# MSVC-style builds with LLVM's clang-cl and lld-link on Linux, for checking what
# an MSVC user of the Windows kit meets:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cl-msvc.cmake -DBREVIO_MSVC_ARCH=x86|x64
# No Windows SDK or MSVC runtime is at hand, so programs link nothing by default,
# bring their own entry point (start) and import only what they list themselves.
set(CMAKE_SYSTEM_NAME Windows)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BREVIO_MSVC_ARCH)
if(BREVIO_MSVC_ARCH STREQUAL "x64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
elseif(BREVIO_MSVC_ARCH STREQUAL "x86" OR NOT BREVIO_MSVC_ARCH)
  set(BREVIO_MSVC_ARCH x86)
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
else()
  message(FATAL_ERROR "BREVIO_MSVC_ARCH is x86 or x64, not '${BREVIO_MSVC_ARCH}'")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/LlvmTools.cmake")
if(NOT BREVIO_CLANG_CL OR NOT BREVIO_LLD_LINK)
  message(FATAL_ERROR "clang-cl and lld-link are needed (Debian packages clang-tools-14, lld-14)")
endif()
set(CMAKE_C_COMPILER "${BREVIO_CLANG_CL}")
set(CMAKE_LINKER "${BREVIO_LLD_LINK}")
set(CMAKE_MT "")

# Without a runtime to link, CMake's test program cannot link: the compiler is
# taken as it is. /GS- because the stack-cookie checks live in the runtime.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries every program links: none" FORCE)
set(CMAKE_C_FLAGS_INIT "/GS-")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:start /manifest:no")
