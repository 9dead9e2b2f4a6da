// The file a name leads to, whatever the name: its case, a detour through
// "..", a hard link or a symbolic one; never another file of the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_identity.h"
#include "platform/names.h"
#include "support/test_support.h"

using test_support::ScratchDir;
using test_support::write_file;

namespace {

FileIdentity identity_of(const char* name) { return file_identity(resolve_name(name)); }

TEST(FileIdentity, OneFileWhateverItsName) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("seq", 0700), 0);
  write_file("seq/bly0001.tga", {1, 2, 3});
  write_file("copy.tga", {1, 2, 3});
  ASSERT_EQ(link("seq/bly0001.tga", "hard.tga"), 0);
  ASSERT_EQ(symlink("seq/bly0001.tga", "soft.tga"), 0);
  const FileIdentity picture = identity_of("seq/bly0001.tga");
  ASSERT_TRUE(picture.known);
  for (const char* name : {"SEQ/BLY0001.TGA", "seq\\BLY0001.tga", "./seq/../seq/bly0001.tga", "hard.tga", "soft.tga"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(same_file(picture, identity_of(name)));
  }
  EXPECT_FALSE(same_file(picture, identity_of("copy.tga")));
  EXPECT_FALSE(identity_of("missing.tga").known);
  EXPECT_FALSE(same_file(identity_of("missing.tga"), identity_of("missing.tga")));
}

}  // namespace
