// The Lua headers as the engine built Lua: as C, the default, or as C++ when
// SKRIBARGS_LUA_CXX is defined (then its functions have C++ linkage and must
// not be wrapped in extern "C").
//
// SKRIBARGS_LUA_INTEGERS is 1 where Lua has an integer subtype (5.3, 5.4) and
// 0 where every number is a double (5.1, 5.2, LuaJIT); LUAJIT_VERSION_NUM is
// defined for LuaJIT, whose own header tells it apart from 5.1.
#ifndef SKRIBARGS_LUA_H
#define SKRIBARGS_LUA_H

#ifdef SKRIBARGS_LUA_CXX
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#else
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#if LUA_VERSION_NUM == 501 && __has_include(<luajit.h>)
#include <luajit.h>
#endif
}
#endif

#if LUA_VERSION_NUM >= 503
#define SKRIBARGS_LUA_INTEGERS 1
#else
#define SKRIBARGS_LUA_INTEGERS 0
#endif

#endif
