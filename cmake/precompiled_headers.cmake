# Precompiled headers: the standard library, the toolkit and GoogleTest are parsed once instead
# of once per source file. The JSON library and GoogleMock stay out: their headers define inline
# functions whose templates every source that sees them instantiates again (seconds each, even
# in a source that uses neither), so only the sources that use the JSON library include it.
#
#   morvel_precompile(<target> <LIB|UI|TESTS|UI_TESTS>)
#
# Targets of one kind are built with the same flags, so the first target of a kind builds the
# header and the others reuse it: four headers for the whole build, each of which costs as much
# as a few dozen sources save. LIB is the layers below the window, UI the window's layer, TESTS
# and UI_TESTS the test programs without and with the window. Every source still includes what
# it uses, so a build with -DMORVEL_PCH=OFF compiles the same.
option(MORVEL_PCH "Precompile the heaviest common headers" ON)

set(MORVEL_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <deque> <filesystem>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>)

function(morvel_precompile target kind)
  if(NOT MORVEL_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY MORVEL_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  set_property(GLOBAL PROPERTY MORVEL_PCH_OWNER_${kind} ${target})
  set(headers ${MORVEL_PCH_STANDARD})
  if(kind STREQUAL "UI" OR kind STREQUAL "UI_TESTS")
    list(APPEND headers <imgui.h> <imgui_internal.h>)
  endif()
  if(kind STREQUAL "TESTS" OR kind STREQUAL "UI_TESTS")
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
