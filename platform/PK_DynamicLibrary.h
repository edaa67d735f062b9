// Loading a library by path at run time and resolving its entries by name
// (dlopen, dlsym, dlclose).
#pragma once

typedef void* PK_LibraryHandle;

// NULL when the library cannot be loaded.
PK_LibraryHandle PK_Library_Load(const char* path);
// NULL when the library has no entry of that name.
void* PK_Library_Resolve(PK_LibraryHandle library, const char* name);
// 0 on success.
int PK_Library_Free(PK_LibraryHandle library);
