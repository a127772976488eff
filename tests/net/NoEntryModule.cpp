// SPDX-License-Identifier: MIT

// A module that loads but lacks the transport's entry point, as an older or a foreign
// library put in its place would.
#ifdef _WIN32
#define TIEMPO_EXPORT __declspec(dllexport)
#else
#define TIEMPO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TIEMPO_EXPORT int tiempo_not_the_transport()
{
    return 0;
}
