# Builds one fuzz target with clang and libFuzzer, as `make fuzz` does, from exactly the
# sources that the target's replay program (built with the tests' compiler) links: their
# object files are read from that link's map, and each is found again under src/<layer>/
# by its name. One compile and link, no run. Run with cmake -P and:
#   CLANGXX     the clang++ to build with
#   MAP         the linker map of the replay program
#   TARGET_SRC  the fuzz target's own source
#   SOURCE_DIR  the checkout
#   OUTPUT      the program to write
#   LIBS        the libraries to link (a list)
#   DEPFILE     where to list what the check read: the sources, and the headers of their layers
file(READ "${MAP}" map)
string(REGEX MATCHALL "libmorvel_[a-z_]+\\.a\\([^)]+\\.o\\)" members "${map}")
list(REMOVE_DUPLICATES members)
set(sources "${TARGET_SRC}")
foreach(member IN LISTS members)
  string(REGEX REPLACE "^libmorvel_([a-z_]+)\\.a\\((.+)\\.o\\)$" "\\1;\\2" parts "${member}")
  list(GET parts 0 layer)
  list(GET parts 1 file)
  file(GLOB_RECURSE found "${SOURCE_DIR}/src/${layer}/*/${file}" "${SOURCE_DIR}/src/${layer}/${file}")
  if(NOT found)
    message(FATAL_ERROR "fuzz build check: no source for ${member} under src/${layer}/ (a source "
      "the target needs from a unity build's group must be compiled on its own: list it with "
      "the sources that skip the unity build in CMakeLists.txt)")
  endif()
  list(APPEND sources ${found})
endforeach()
list(REMOVE_DUPLICATES sources)
list(LENGTH sources count)
if(DEFINED DEPFILE)
  set(layers)
  foreach(member IN LISTS members)
    string(REGEX REPLACE "^libmorvel_([a-z_]+)\\.a\\(.+$" "\\1" layer "${member}")
    list(APPEND layers ${layer})
  endforeach()
  list(REMOVE_DUPLICATES layers)
  set(inputs ${sources})
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE headers "${SOURCE_DIR}/src/${layer}/*.hpp")
    list(APPEND inputs ${headers})
  endforeach()
  file(GLOB fuzz_headers "${SOURCE_DIR}/fuzz/*.hpp")
  list(APPEND inputs ${fuzz_headers})
  set(deps "${OUTPUT}:")
  foreach(input IN LISTS inputs)
    string(REPLACE " " "\\ " input "${input}")
    string(APPEND deps " \\\n  ${input}")
  endforeach()
  file(WRITE "${DEPFILE}" "${deps}\n")
endif()
set(link)
foreach(lib IN LISTS LIBS)
  if(IS_ABSOLUTE "${lib}" OR lib MATCHES "^-")
    list(APPEND link "${lib}")
  else()
    list(APPEND link "-l${lib}")
  endif()
endforeach()
execute_process(
  COMMAND "${CLANGXX}" -std=c++20 -O0 -fsanitize=fuzzer,address,undefined
          "-I${SOURCE_DIR}/src" "-I${SOURCE_DIR}/fuzz" ${sources} -o "${OUTPUT}" ${link} -pthread
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "fuzz build check: clang could not build ${TARGET_SRC} from ${count} sources")
endif()
