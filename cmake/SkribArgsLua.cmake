# Which Lua the module reads stacks of. Sets SKRIBARGS_LUA_LINK (what to link)
# and, for the package files, SKRIBARGS_LUA_PC (the pkg-config module, empty
# for an engine's own target) and SKRIBARGS_LUA_DEFINES; for a target also
# SKRIBARGS_LUA_VERSION_NUM.
set(SKRIBARGS_LUA "5.4" CACHE STRING "Lua to build against: 5.4, 5.3, 5.2, 5.1 or luajit")
set(skribargs_lua_choices 5.4 5.3 5.2 5.1 luajit)
set_property(CACHE SKRIBARGS_LUA PROPERTY STRINGS ${skribargs_lua_choices})
option(SKRIBARGS_LUA_CXX "Lua is compiled as C++: include its headers without extern \"C\"" OFF)
set(SKRIBARGS_LUA_TARGET "" CACHE STRING "The engine's own Lua target; when set, no other Lua is looked for")

set(SKRIBARGS_LUA_DEFINES "")
if(SKRIBARGS_LUA_CXX)
  set(SKRIBARGS_LUA_DEFINES SKRIBARGS_LUA_CXX)
endif()

set(SKRIBARGS_LUA_SOURCE_DIR "" CACHE PATH
    "A Lua 5.4 source tree to build Lua from as the target skribargs_lua (scripts/lua-source.sh unpacks Debian's)")
if(SKRIBARGS_LUA_SOURCE_DIR AND NOT SKRIBARGS_LUA_TARGET)
  include(${CMAKE_CURRENT_LIST_DIR}/LuaFromSource.cmake)
  if(SKRIBARGS_LUA_CXX)
    skribargs_lua_from_source(skribargs_lua "${SKRIBARGS_LUA_SOURCE_DIR}" CXX)
  else()
    skribargs_lua_from_source(skribargs_lua "${SKRIBARGS_LUA_SOURCE_DIR}")
  endif()
  set(SKRIBARGS_LUA_TARGET skribargs_lua)
  # That Lua is built for this tree only, so no package can ask for it.
  if(SKRIBARGS_INSTALL)
    message(STATUS "SkribArgs: no install rules with Lua built from ${SKRIBARGS_LUA_SOURCE_DIR}")
    set(SKRIBARGS_INSTALL OFF)
  endif()
endif()

# SKRIBARGS_LUA_VERSION_NUM: the target's LUA_VERSION_NUM, read from the lua.h
# in its include directories (empty when they hold none).
function(skribargs_lua_target_version target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    if(EXISTS "${dir}/lua.h")
      file(STRINGS "${dir}/lua.h" line REGEX "^#define[ \t]+LUA_VERSION_NUM[ \t]+[0-9]+")
      string(REGEX MATCH "[0-9]+$" num "${line}")
      set(SKRIBARGS_LUA_VERSION_NUM "${num}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(SKRIBARGS_LUA_VERSION_NUM "" PARENT_SCOPE)
endfunction()

if(SKRIBARGS_LUA_TARGET)
  if(NOT TARGET ${SKRIBARGS_LUA_TARGET})
    message(FATAL_ERROR "SKRIBARGS_LUA_TARGET is '${SKRIBARGS_LUA_TARGET}', which is no target: define the Lua "
                        "target before adding SkribArgs")
  endif()
  # The engine's target as it is; an installed package expects a target of
  # the same name to exist where it is used.
  set(SKRIBARGS_LUA_LINK $<BUILD_INTERFACE:${SKRIBARGS_LUA_TARGET}> $<INSTALL_INTERFACE:${SKRIBARGS_LUA_TARGET}>)
  set(SKRIBARGS_LUA_PC "")
  skribargs_lua_target_version(${SKRIBARGS_LUA_TARGET})
  message(STATUS "SkribArgs: Lua from the target ${SKRIBARGS_LUA_TARGET} (LUA_VERSION_NUM ${SKRIBARGS_LUA_VERSION_NUM})")
  return()
endif()

if(NOT SKRIBARGS_LUA IN_LIST skribargs_lua_choices)
  list(JOIN skribargs_lua_choices ", " accepted)
  message(FATAL_ERROR "SKRIBARGS_LUA is '${SKRIBARGS_LUA}'; the accepted values are ${accepted}")
endif()
if(SKRIBARGS_LUA STREQUAL "luajit")
  if(SKRIBARGS_LUA_CXX)
    message(FATAL_ERROR "LuaJIT is built as C only: SKRIBARGS_LUA_CXX cannot be ON with SKRIBARGS_LUA=luajit")
  endif()
  set(SKRIBARGS_LUA_PC luajit)
else()
  set(SKRIBARGS_LUA_PC lua${SKRIBARGS_LUA})
  if(SKRIBARGS_LUA_CXX)
    string(APPEND SKRIBARGS_LUA_PC "-c++")
  endif()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SKRIBARGS_LUAPC REQUIRED IMPORTED_TARGET GLOBAL ${SKRIBARGS_LUA_PC})
set(SKRIBARGS_LUA_LINK PkgConfig::SKRIBARGS_LUAPC)
message(STATUS "SkribArgs: Lua from pkg-config ${SKRIBARGS_LUA_PC} ${SKRIBARGS_LUAPC_VERSION}")
