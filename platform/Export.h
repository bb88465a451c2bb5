#pragma once
// The marks on what the project's libraries offer to programs and to one another. A shared build
// compiles every library with its symbols hidden, so that only the marked classes and functions
// make up its interface; a static build (BCD_SHARED not defined) needs no marks.
//
// CMake defines <target>_EXPORTS while it compiles the sources of a shared library: that library
// exports its marks, every other one imports them (the distinction only matters for Windows DLLs).

#if defined(BCD_SHARED) && defined(_WIN32)
#define BCD_DECL_EXPORT __declspec(dllexport)
#define BCD_DECL_IMPORT __declspec(dllimport)
#elif defined(BCD_SHARED)
#define BCD_DECL_EXPORT __attribute__((visibility("default")))
#define BCD_DECL_IMPORT __attribute__((visibility("default")))
#else
#define BCD_DECL_EXPORT
#define BCD_DECL_IMPORT
#endif

#ifdef bcd_platform_EXPORTS
#define BCD_PLATFORM_API BCD_DECL_EXPORT
#else
#define BCD_PLATFORM_API BCD_DECL_IMPORT
#endif

#ifdef bcd_graphics_EXPORTS
#define BCD_GRAPHICS_API BCD_DECL_EXPORT
#else
#define BCD_GRAPHICS_API BCD_DECL_IMPORT
#endif

#ifdef bcd_cache_EXPORTS
#define BCD_CACHE_API BCD_DECL_EXPORT
#else
#define BCD_CACHE_API BCD_DECL_IMPORT
#endif

#ifdef bcd_bitmap_cache_EXPORTS
#define BCD_BITMAP_CACHE_API BCD_DECL_EXPORT
#else
#define BCD_BITMAP_CACHE_API BCD_DECL_IMPORT
#endif
