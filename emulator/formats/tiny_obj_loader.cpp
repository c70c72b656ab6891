// tinyobjloader's implementation, compiled here rather than linked from Debian's shared library,
// so the wheel carries no further library and fuzzing and the sanitizers reach into it. A
// translation unit of its own (emulator/CMakeLists.txt): its macros reach no other file, and its
// number parser, which lets an exponent of ten digits overflow an int, runs with signed overflow
// defined as wrapping (-fwrapv), where it is harmless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop
