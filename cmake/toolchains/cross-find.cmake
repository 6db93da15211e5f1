# Shared by the cross toolchains: programs from the host, libraries and
# headers from the target's root only. CMake packages may come from either,
# so that header-only packages and a GoogleTest built for the target, given
# by CMAKE_PREFIX_PATH or <Package>_DIR, are found.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# No pkg-config: the host's .pc files describe the host's libraries.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "")
