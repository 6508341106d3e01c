// posix_compat_win.h - the POSIX calls the tests make, mapped for the Windows build.
//
// Force-included into every test source of a Windows build (tests/CMakeLists.txt), so that tests
// written against POSIX compile unchanged where Windows has an equivalent. Nothing else.
#ifndef ZPB_TESTS_SUPPORT_POSIX_COMPAT_WIN_H
#define ZPB_TESTS_SUPPORT_POSIX_COMPAT_WIN_H

#if defined(_WIN32) && defined(__cplusplus)

#include <direct.h>

// mkdir(path, mode): Windows folders have no POSIX mode; the folder is made with the defaults.
inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }

#endif

#endif  // ZPB_TESTS_SUPPORT_POSIX_COMPAT_WIN_H
