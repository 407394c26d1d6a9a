#include "backoffice/common/data/bill_guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

namespace backoffice::common {
namespace {

TEST(NewGuidStringTest, RegistryFormNeverTheOldOne) {
  const std::regex registry_form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
      "[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  std::string guid = "{00000000-0000-0000-0000-000000000000}";
  for (int i = 0; i < 100; ++i) {
    const std::string old = guid;
    ASSERT_TRUE(NewGuidString(old, guid));
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, registry_form)) << guid;
    EXPECT_NE(guid, old);
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// GUIDs are drawn from random bytes fetched ahead: a forked child must not
// hand out the bytes its parent hands out next.
TEST(NewGuidStringTest, AForkedChildMakesOtherGuidsThanItsParent) {
  (void)NewGuidText();  // the bytes ahead are fetched
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string guid = NewGuidText();
    const ssize_t written = ::write(pipe_fds[1], guid.data(), guid.size());
    ::_exit(written == static_cast<ssize_t>(guid.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  const std::string parent = NewGuidText();
  char buffer[64] = {};
  const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, 38);
  EXPECT_NE(std::string(buffer, 38), parent);
}

}  // namespace
}  // namespace backoffice::common
