# The install rules' components and the Debian packages CPack makes of them:
#   explain  skribargs-explain: the tool and its man page
#   dev      libskribargs-dev: headers, static library, CMake package, pkg-config file
# Each package holds LICENSE as /usr/share/doc/PACKAGE/copyright and a
# changelog.gz, as Debian's policy asks. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr (preset `package`), then `cpack --preset deb`.

set(SKRIBARGS_PACKAGE_MAINTAINER "the SkribArgs developers <skribargs@example.org>"
    CACHE STRING "The packages' maintainer: NAME <EMAIL>")
set(skribargs_deb_dir ${PROJECT_BINARY_DIR}/deb)

# gzip -9n: the best compression, and no name or time in the header, so the
# same input gives the same file.
find_program(SKRIBARGS_GZIP gzip)
function(skribargs_gzip input output)
  execute_process(COMMAND ${SKRIBARGS_GZIP} -9nc INPUT_FILE ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${input}")
  endif()
endfunction()

# A Debian changelog with one entry for this version, dated by
# SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP skribargs_release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${skribargs_deb_dir}/changelog CONTENT [[
skribargs (@PROJECT_VERSION@) unstable; urgency=medium

  * SkribArgs @PROJECT_VERSION@.

 -- @SKRIBARGS_PACKAGE_MAINTAINER@  @skribargs_release_date@
]] @ONLY)

# skribargs_package_docs(COMPONENT PACKAGE): the copyright file and the
# changelog in share/doc/PACKAGE.
function(skribargs_package_docs component package)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright COMPONENT ${component})
  if(SKRIBARGS_GZIP)
    skribargs_gzip(${skribargs_deb_dir}/changelog ${skribargs_deb_dir}/changelog.gz)
    install(FILES ${skribargs_deb_dir}/changelog.gz DESTINATION ${doc_dir} COMPONENT ${component})
  endif()
endfunction()

set(skribargs_man_page ${PROJECT_SOURCE_DIR}/docs/skribargs-explain.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${skribargs_man_page} ${PROJECT_SOURCE_DIR}/LICENSE)
set(skribargs_components dev)
skribargs_package_docs(dev libskribargs-dev)
if(TARGET skribargs-explain)
  list(APPEND skribargs_components explain)
  skribargs_package_docs(explain skribargs-explain)
  set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
  if(SKRIBARGS_GZIP)
    skribargs_gzip(${skribargs_man_page} ${skribargs_deb_dir}/skribargs-explain.1.gz)
    install(FILES ${skribargs_deb_dir}/skribargs-explain.1.gz DESTINATION ${man_dir} COMPONENT explain)
  else()
    install(FILES ${skribargs_man_page} DESTINATION ${man_dir} COMPONENT explain)
  endif()
endif()

# CPack belongs to the project being built, not to one that adds this one.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# The Debian package of the Lua the library was built against.
if(SKRIBARGS_LUA_PC MATCHES "^lua(5\\.[234])")
  set(skribargs_lua_dev liblua${CMAKE_MATCH_1}-dev)
elseif(SKRIBARGS_LUA_PC MATCHES "^lua5\\.1")
  set(skribargs_lua_dev liblua5.1-0-dev)
elseif(SKRIBARGS_LUA_PC STREQUAL "luajit")
  set(skribargs_lua_dev libluajit-5.1-dev)
else()
  set(skribargs_lua_dev "")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skribargs)
set(CPACK_PACKAGE_VENDOR "the SkribArgs developers")
set(CPACK_PACKAGE_CONTACT "${SKRIBARGS_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL ${skribargs_components})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_EXPLAIN_PACKAGE_NAME skribargs-explain)
set(CPACK_DEBIAN_EXPLAIN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_EXPLAIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_EXPLAIN_DESCRIPTION [[checks game scripts' engine calls for their argument order
skribargs-explain shows how the engine reads a Lua script's call: which
argument order it detects and the record it hands on. With --check it reads
whole script trees and warns where a call is read in an order its author
likely did not mean; --fix rewrites reversed calls in the forward order;
--lsp serves editors as a language server.]])

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libskribargs-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${skribargs_lua_dev}")
set(CPACK_COMPONENT_DEV_DESCRIPTION [[reads game scripts' engine-call arguments from a Lua stack
SkribArgs is a C++20 library that reads the arguments of a game script's
object calls from a Lua stack in either of their two orders and hands on one
record. This package holds its headers, its static library, its CMake
package (find_package(SkribArgs)) and its pkg-config file.]])

include(CPack)
