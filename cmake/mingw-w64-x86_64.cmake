# Cross-compiling for 64-bit Windows with Debian 12's MinGW-w64 (GCC 12).
#
# The compilers named here are the "posix" thread model: the default x86_64-w64-mingw32-g++ is the
# win32 model, where std::thread and std::mutex do not exist. Programs built with them need
# libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll beside them (or -static).
#
# Libraries are looked up in Debian's MinGW root (/usr/x86_64-w64-mingw32: zlib) and in the
# prefixes listed in NORVEL_WINDOWS_PREFIX (a CMake list; or the environment variable of the same
# name, separated by ':' or ';'), where scripts/build-windows-deps keeps the libraries it
# cross-builds. Programs (moc, rcc, uic, ...) always come from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVEL_MINGW_TRIPLET}-windres)
# CMake cannot derive the binutils' names from compilers ending in -posix: name them.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP STRIP READELF DLLTOOL ADDR2LINE)
    string(TOLOWER ${tool} name)
    set(CMAKE_${tool} /usr/bin/${NORVEL_MINGW_TRIPLET}-${name} CACHE FILEPATH "MinGW-w64 ${name}")
endforeach()
# The gcc wrappers of ar and ranlib are the ones that understand -flto objects.
set(CMAKE_C_COMPILER_AR /usr/bin/${NORVEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_CXX_COMPILER_AR /usr/bin/${NORVEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_C_COMPILER_RANLIB /usr/bin/${NORVEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_CXX_COMPILER_RANLIB /usr/bin/${NORVEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT NORVEL_WINDOWS_PREFIX AND DEFINED ENV{NORVEL_WINDOWS_PREFIX})
    string(REPLACE ":" ";" _norvel_prefixes "$ENV{NORVEL_WINDOWS_PREFIX}")
    set(NORVEL_WINDOWS_PREFIX "${_norvel_prefixes}" CACHE STRING
        "Prefixes of the cross-built Windows libraries (a list)")
endif()
# try_compile() projects read this file again: hand the prefixes on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${NORVEL_MINGW_TRIPLET} ${NORVEL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not answer with the host's libraries.
set(_norvel_pc "")
foreach(p IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND _norvel_pc "${p}/lib/pkgconfig" "${p}/share/pkgconfig")
endforeach()
string(REPLACE ";" ":" _norvel_pc "${_norvel_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_norvel_pc}")
set(ENV{PKG_CONFIG_PATH} "")
