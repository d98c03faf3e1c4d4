# Cross-compiling the Windows program with mingw-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVNX_TESTS=OFF
# The C++ and GCC run-time libraries are linked statically, so varnoxel.exe
# needs no DLL beyond those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VNX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VNX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VNX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VNX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VNX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
