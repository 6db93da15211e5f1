# Builds Lua 5.4 from its source tree (Debian's lua5.4 source package, as
# scripts/lua-source.sh unpacks it, or the upstream tarball) as a static
# library target: the core and the standard libraries, not the lua and luac
# programs. For the host or a cross compiler, whichever the project uses.
#
#   include(cmake/LuaFromSource.cmake)
#   skribargs_lua_from_source(engine_lua build/lua-src/lua5.4)        # Lua as C
#   skribargs_lua_from_source(engine_lua build/lua-src/lua5.4 CXX)    # as C++
#
# With CXX every .c file is compiled as C++, so the whole API has C++ linkage
# (mangled names), as in an engine that compiles Lua with the rest of its
# code; users of the target then include the headers without extern "C"
# (SKRIBARGS_LUA_CXX). The target's include directory holds lua.h.

set(skribargs_lua_core_sources
    lapi.c lcode.c lctype.c ldebug.c ldo.c ldump.c lfunc.c lgc.c llex.c lmem.c lobject.c lopcodes.c lparser.c
    lstate.c lstring.c ltable.c ltm.c lundump.c lvm.c lzio.c)
set(skribargs_lua_lib_sources
    lauxlib.c lbaselib.c lcorolib.c ldblib.c liolib.c lmathlib.c loadlib.c loslib.c lstrlib.c ltablib.c lutf8lib.c
    linit.c)

# A macro, so that enable_language runs in the calling directory's scope.
macro(skribargs_lua_from_source target source_dir)
  set(skribargs_lua_options ${ARGN})
  if(NOT "CXX" IN_LIST skribargs_lua_options)
    enable_language(C)
  endif()
  skribargs_lua_add_library(${target} ${source_dir} ${ARGN})
endmacro()

# The directory that holds lua.h: the tree's src/, or the tree itself.
function(skribargs_lua_header_dir source_dir out)
  get_filename_component(dir "${source_dir}" ABSOLUTE)
  if(EXISTS "${dir}/src/lua.h")
    set(dir "${dir}/src")
  elseif(NOT EXISTS "${dir}/lua.h")
    message(FATAL_ERROR "No Lua sources in '${source_dir}': neither src/lua.h nor lua.h "
                        "(bash scripts/lua-source.sh unpacks Debian's lua5.4 into build/lua-src/lua5.4)")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Copies the sources into BINARY_DIR as .cpp files and the headers beside
# them. luaconf.h is copied without Debian's extern "C" around LUA_API: with
# it, a Lua compiled as C++ would still export C names. The copy has to hold
# every header, since lua.h finds luaconf.h in its own directory first.
function(skribargs_lua_copy_as_cxx src_dir binary_dir out_sources)
  file(GLOB headers "${src_dir}/*.h")
  file(COPY ${headers} DESTINATION "${binary_dir}")
  file(READ "${src_dir}/luaconf.h" conf)
  string(REGEX REPLACE "#ifdef __cplusplus\n#define LUA_API[ \t]+extern \"C\"\n#else\n(#define LUA_API[ \t]+extern)\n#endif"
                       "\\1" conf "${conf}")
  if(conf MATCHES "extern \"C\"")
    message(FATAL_ERROR "${src_dir}/luaconf.h gives Lua's API C linkage in a way this helper does not know")
  endif()
  file(WRITE "${binary_dir}/luaconf.h" "${conf}")
  set(sources "")
  foreach(source IN LISTS ARGN)
    string(REGEX REPLACE "\\.c$" ".cpp" copy "${source}")
    configure_file("${src_dir}/${source}" "${binary_dir}/${copy}" COPYONLY)
    list(APPEND sources "${binary_dir}/${copy}")
  endforeach()
  set(${out_sources} "${sources}" PARENT_SCOPE)
endfunction()

# Debian's luaconf.h takes the multiarch name of the directory for C modules
# from a header that Debian's build writes; write it the same way, for the
# platform being built for.
function(skribargs_lua_multiarch_header target src_dir)
  file(STRINGS "${src_dir}/luaconf.h" line REGEX "^#include \"lua[0-9.]*-deb-multiarch\\.h\"")
  if(NOT line)
    return()
  endif()
  string(REGEX MATCH "lua[0-9.]*-deb-multiarch\\.h" header "${line}")
  set(arch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT arch)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}-gnu" arch)
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-multiarch")
  file(CONFIGURE OUTPUT "${dir}/${header}" CONTENT "#define DEB_HOST_MULTIARCH \"${arch}\"\n")
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()

function(skribargs_lua_add_library target source_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CXX" "" "")
  skribargs_lua_header_dir("${source_dir}" src_dir)
  set(wanted ${skribargs_lua_core_sources} ${skribargs_lua_lib_sources})
  foreach(source IN LISTS wanted)
    if(NOT EXISTS "${src_dir}/${source}")
      message(FATAL_ERROR "${src_dir} has no ${source}: not a Lua 5.4 source tree")
    endif()
  endforeach()
  if(arg_CXX)
    set(include_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-cxx")
    skribargs_lua_copy_as_cxx("${src_dir}" "${include_dir}" sources ${wanted})
  else()
    set(include_dir "${src_dir}")
    list(TRANSFORM wanted PREPEND "${src_dir}/" OUTPUT_VARIABLE sources)
  endif()

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${include_dir}")
  skribargs_lua_multiarch_header(${target} "${src_dir}")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # What the tree's own Makefile passes for Linux: POSIX functions, dlopen.
    target_compile_definitions(${target} PRIVATE LUA_USE_LINUX)
  endif()
  # On Windows luaconf.h picks its own settings from _WIN32.
  if(UNIX)
    target_link_libraries(${target} PUBLIC m ${CMAKE_DL_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(arg_CXX)
    target_compile_definitions(${target} INTERFACE SKRIBARGS_LUA_CXX)
  endif()
endfunction()
