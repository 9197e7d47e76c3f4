// tarnel-cli keeps a file's ACL, extended attributes and mode, and leaves a file whose
// attributes cannot be kept unchanged (and says so) unless told otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_runner.h"
#include "tests/support/temp_folder.h"

namespace tarnel::test {
namespace {

// Runs command through the shell and gives back what it wrote to standard output. The exit status
// is dropped and a failed popen gives an empty string, so a caller can tell success only by the
// text.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char block[4096];
    std::size_t n = 0;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
    pclose(pipe);
  }
  return out;
}

TEST(KeptAttributes, AnAclAndAUserAttributeSurviveARun) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string f = tmp / "f.txt";
  ASSERT_TRUE(WriteFile(f, "old text\n"));
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  // The ok is echoed only if both tools succeed, and 2>&1 mixes their errors into the text, so a
  // missing tool or an unsupported attribute makes the comparison fail and the test skip.
  if (Output("setfacl -m u:4321:rw '" + f + "' 2>&1 && setfattr -n user.note -v kept '" + f + "' 2>&1 && echo ok") !=
      "ok\n") {
    GTEST_SKIP() << "no POSIX ACLs or user.* attributes on the file system of " << tmp.Path()
                 << " (or the acl and attr tools are missing)";
  }
  // Numeric ids (-n) keep the listing independent of whether user 4321 has an account.
  const std::string acl = "getfacl -n --omit-header --absolute-names '" + f + "'";
  const std::string before = Output(acl);
  const CliResult result = RunCli({"-q", "--no-names", "-s", "old", "-r", "new", f});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(f), "new text\n");
  EXPECT_EQ(Output(acl), before);
  EXPECT_EQ(Output("getfattr --only-values -n user.note '" + f + "'"), "kept");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // The mode was 0640, but setfacl recalculates the mask as the union of the group's r-- and user
  // 4321's rw-, so stat shows rw- for the group: 0660.
  EXPECT_EQ(st.st_mode & 0777, 0660u);  // the group bits show the ACL's mask, as before
}

TEST(KeptAttributes, AFileWhoseAttributesCannotBeKeptIsReportedUnlessAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may set the security.* attribute a user cannot copy";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string folder = tmp / "u";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Folder and file both go to the user the runs use, so ordinary permissions are not what stops
  // the first run.
  ASSERT_TRUE(GiveToUnprivileged(folder));
  const std::string f = folder + "/f.txt";
  ASSERT_TRUE(WriteFile(f, "old text\n"));
  ASSERT_TRUE(GiveToUnprivileged(f));
  // Set while still root, since the runs below have only the unprivileged id.
  if (setxattr(f.c_str(), "security.tarnel-test", "x", 1, 0) != 0) {
    GTEST_SKIP() << "security.* attributes cannot be set here: " << std::strerror(errno);
  }
  CliSetup user;
  user.uid = static_cast<int>(kUnprivilegedId);
  const CliResult refused = RunCli({"--no-names", "-s", "old", "-r", "new", f}, user);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("extended attributes or ACL cannot be kept"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(f), "old text\n");
  // The refused run left the old text in place, so the same file serves again.
  const CliResult allowed = RunCli({"-q", "--no-names", "--no-keep-attributes", "-s", "old", "-r", "new", f}, user);
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(ReadFile(f), "new text\n");
}

}  // namespace
}  // namespace tarnel::test
