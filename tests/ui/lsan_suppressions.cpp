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
           "leak:libdrm\n";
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
