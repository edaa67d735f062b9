/*
 * Loads the built library by path and resolves an exported name, while an unexported or null name
 * resolves to null. Freeing it returns 0. A null, empty or missing path, and a null handle, fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PK_DynamicLibrary.h"

namespace {

TEST(DynamicLibrary, LoadsByPathResolvesByNameAndFrees) {
  std::string path(PK_BUILD_DIR);
  path += "/libpagekern.so";
  PK_LibraryHandle library = PK_Library_Load(path.c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(PK_Library_Resolve(library, "HB_Initialize"), nullptr);
  EXPECT_EQ(PK_Library_Resolve(library, "HB_MemPool_Alloc"), nullptr);  // not exported
  EXPECT_EQ(PK_Library_Resolve(library, nullptr), nullptr);
  EXPECT_EQ(PK_Library_Free(library), 0);

  EXPECT_EQ(PK_Library_Load(nullptr), nullptr);
  EXPECT_EQ(PK_Library_Load(""), nullptr);
  EXPECT_EQ(PK_Library_Load("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(PK_Library_Resolve(nullptr, "HB_Initialize"), nullptr);
  EXPECT_NE(PK_Library_Free(nullptr), 0);
}

}  // namespace
