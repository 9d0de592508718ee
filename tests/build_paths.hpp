// Where this build's checkout, build folder and crash-tracing shim are. They are written into
// a source of their own in the build folder (build_paths.cpp) at configure time, so that no
// other test source's compile names them: every clone then compiles the tests alike and the
// compiler cache serves one clone's objects to another.
#pragma once

namespace morvel::testing {

extern const char kSourceDir[];
extern const char kBinaryDir[];
extern const char kTraceShim[];

}  // namespace morvel::testing
