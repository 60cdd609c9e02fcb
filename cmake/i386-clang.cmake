# Toolchain for the 32-bit x86 fuzz build: clang with the i386 runtimes of
# libclang-rt-14-dev and the 32-bit C++ library of g++-multilib.
include(${CMAKE_CURRENT_LIST_DIR}/i386.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
