// The two storage libraries: the file names the plug-in loads them by, with
// the entry each exports. An agent that loads them first, by path, uses the
// same names.
#ifndef QZ_STORAGE_LIBRARIES_H
#define QZ_STORAGE_LIBRARIES_H

#define QZ_STORAGE_LIBRARY_1 "libkovanaqz.so"
#define QZ_STORAGE_LIBRARY_2 "libkovanaqz-2.so"
#define QZ_STORAGE_ENTRY_1 "ProcessLibCommandQZ"
#define QZ_STORAGE_ENTRY_2 "ProcessLibCommandQZ2"

#endif
