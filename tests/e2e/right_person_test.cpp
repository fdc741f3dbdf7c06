// Who hears of what goes wrong: set-up and plumbing problems are the
// sysop's, in the log with their paths and errno; the caller gets one
// short sentence, or nothing when it is none of their business.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "node_server.h"

namespace e2e {
namespace {

class RightPerson : public ::testing::Test {
 protected:
  std::size_t count(const std::string& text, const std::string& what) const {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  Scratch scratch;
  Library library{scratch};
};

TEST_F(RightPerson, AMissingLibraryIsInTheLogWithTheNodeAndThePexsOwnWords) {
  std::filesystem::remove(library.base + ".glx");
  NodeServer server(scratch, library, 2);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  ASSERT_TRUE(ann.wait_for("No valid .GLx file.")) << ann.text();
  ASSERT_TRUE(server.wait_log("problem node=1 about=pex-message detail=\"No valid .GLx file. (" + library.base +
                              ".glx: " + std::strerror(ENOENT) + ")\""))
      << server.log();
  EXPECT_FALSE(ann.shows(library.base)) << "the path is the sysop's: " << ann.text();
  // Each key runs the PEX again; the log says it once, not at every key.
  ann.send("b");
  ASSERT_TRUE(ann.wait_for("You chose Bulletins")) << ann.text();
  ann.send("f");
  ASSERT_TRUE(ann.wait_for("You chose File areas")) << ann.text();
  EXPECT_EQ(count(server.log(), "about=pex-message"), 1u) << server.log();
}

TEST_F(RightPerson, AMessageThatCannotBeWrittenIsOneSentenceForTheCallerAndTheWhyForTheSysop) {
  NodeServer server(scratch, library, 2);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  // The event folder goes (a disk unmounted, a sysop's slip) while callers are on.
  const std::string gone = library.events;
  std::filesystem::remove_all(gone);
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();
  // Bob's log-on notice to Ann could not be written: that is the sysop's news.
  ASSERT_TRUE(server.wait_log("problem node=2 about=notice detail=\"log-on notice to node 1 not sent: "))
      << server.log();
  bob.send("m");
  ASSERT_TRUE(bob.wait_for("Send a message to node:")) << bob.text();
  bob.send("1\r");
  ASSERT_TRUE(bob.wait_for("Message:")) << bob.text();
  bob.send("hello\r");
  ASSERT_TRUE(bob.wait_for("Your message could not be sent.")) << bob.text();
  ASSERT_TRUE(server.wait_log("problem node=2 about=message detail=\"message to node 1 not sent: ")) << server.log();
  EXPECT_NE(server.log().find(gone), std::string::npos) << "the sysop is told where: " << server.log();
  for (RawCaller* caller : {&ann, &bob}) {
    EXPECT_FALSE(caller->shows(scratch.str())) << caller->text();
    EXPECT_FALSE(caller->shows("No such file")) << caller->text();
    EXPECT_FALSE(caller->shows("notice")) << caller->text();
  }
}

TEST_F(RightPerson, MToANodeWithNobodyOnSaysSoBeforeAskingForTheText) {
  NodeServer server(scratch, library, 2);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  ann.send("m");
  ASSERT_TRUE(ann.wait_for("Send a message to node:")) << ann.text();
  ann.send("2\r");
  ASSERT_TRUE(ann.wait_for("Nobody is on node 2 now.")) << ann.text();
  EXPECT_FALSE(ann.shows("Message:")) << ann.text();
  EXPECT_TRUE(ann.shows("Select an option")) << ann.text();
  EXPECT_FALSE(file_exists(library.events + "/IN_MSG1.2"));
}

}  // namespace
}  // namespace e2e
