# Cross build for Windows with mingw-w64 (i686).
set(OSTREL_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Wine's 32-bit loader; where the kernel cannot start 32-bit programs, the
# runner starts it under qemu in a private namespace (scripts/wine32-ns.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh --i686)
