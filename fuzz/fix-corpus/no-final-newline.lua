#!/usr/bin/lua
find_nearby(0, 20, 377, 204118)