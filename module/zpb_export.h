/* zpb_export.h - marks the classes and functions that the zpb library exports.
 *
 * ZPB_API goes on every class and function a host uses through the library.
 * Building the library (ZPB_BUILDING_LIBRARY): exported from the Windows DLL,
 * default visibility on ELF platforms where everything else is compiled with
 * -fvisibility=hidden. Using the library on Windows: imported from the DLL,
 * unless the static archive is linked (ZPB_STATIC).
 *
 * ZPB_READER_API goes on the reading module's C functions. A host never calls
 * them (it goes through LAZolvaneSchReader), so they stay inside the library on
 * every platform: hidden on ELF, neither exported nor imported on Windows. Code
 * that calls them directly, such as the reading module's own tests, links the
 * static archive.
 */
#ifndef ZPB_MODULE_ZPB_EXPORT_H
#define ZPB_MODULE_ZPB_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(ZPB_BUILDING_LIBRARY)
#    define ZPB_API __declspec(dllexport)
#  elif defined(ZPB_STATIC)
#    define ZPB_API
#  else
#    define ZPB_API __declspec(dllimport)
#  endif
#  define ZPB_READER_API
#else
#  define ZPB_API __attribute__((visibility("default")))
#  define ZPB_READER_API __attribute__((visibility("hidden")))
#endif

#endif /* ZPB_MODULE_ZPB_EXPORT_H */
