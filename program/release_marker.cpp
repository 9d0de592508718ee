// The program's release marker (its format: src/updater/release_marker.hpp), kept in a
// section of its own so that the linker never drops it. The updater reads it from the
// installed program before it replaces the program.
#ifndef MORVEL_RELEASE_VERSION
#error "MORVEL_RELEASE_VERSION must be defined by the build"
#endif

extern "C" {
__attribute__((used, section(".morvel_release"))) const char morvel_release_marker[] =
    "MORVEL-RELEASE-MARKER/1\n"
    "product=Morvel\n"
    "name=morvel\n"
    "description=Morvel\n"
    "comments=Morvel portable\n"
    "version=" MORVEL_RELEASE_VERSION "\n";
}
