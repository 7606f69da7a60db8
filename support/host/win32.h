// What the Windows files of the host layer share: the C runtime's error
// number for a system error code, and the conversion of the runtime's
// narrow strings for the wide calls.  Windows only (win32.cpp).
#ifndef DESGEN_HOST_WIN32_H
#define DESGEN_HOST_WIN32_H

#include <cstddef>

// The C runtime's error number for the system error code `code`, as its
// own file functions give it.
int errno_of(unsigned long code);

// `from`, in the code page of the file functions, as a wide string in `to`
// (`size` wide characters, terminator included); false where it does not
// convert or fit.  to_narrow the other way.
bool to_wide(char const *from, wchar_t *to, std::size_t size);
bool to_narrow(wchar_t const *from, char *to, std::size_t size);

#endif
