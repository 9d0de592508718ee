// The window tests load the system's OpenGL driver and X libraries, which keep allocations
// until the process ends. Leaks inside them are not ours to report.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\n"
           "leak:libGLX.so\n"
           "leak:libGL.so\n"
           "leak:libglapi.so\n"
           "leak:_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libxcb\n"
           "leak:libglfw.so\n"
           "leak:libdrm\n"
           "leak:add_to_global_resize\n"
           "leak:_dl_\n";
}

// The window system and the driver load and unload libraries with thread-local storage;
// the leak checker can then meet stale dynamic TLS entries and fail while it scans them.
// Thread-local roots are skipped: a leak held only there would be reported, none hidden.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}

namespace {

// The window system unloads the driver when it shuts down, and a leak inside an unloaded
// library can no longer be told apart from ours. Keep the driver loaded for the whole run.
struct KeepOpenGlDriverLoaded {
    KeepOpenGlDriverLoaded() {
        for (const char* name :
             {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
            dlopen(name, RTLD_LAZY | RTLD_NODELETE);
        }
    }
} keep_driver_loaded;

}  // namespace
