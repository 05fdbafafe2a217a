# What both Windows cross builds share; the including file sets
# OSTREL_MINGW_ARCH (x86_64 or i686) first. The posix threading variant of
# the compiler provides std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${OSTREL_MINGW_ARCH})
set(CMAKE_C_COMPILER ${OSTREL_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW_ARCH}-w64-mingw32-windres)
# Beside mingw-w64's own folder, what scripts/mingw-libxml2.sh and
# scripts/mingw-geographiclib.sh build for the
# tools (Debian has no mingw-w64 package of libxml2).
set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_ARCH}-w64-mingw32
    ${CMAKE_CURRENT_LIST_DIR}/../build-deps/mingw-${OSTREL_MINGW_ARCH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
