/*
 * Checks the small files by which nodes tell each other of messages, log-ons and log-offs: their
 * names, their fixed-size records, how they are put into a folder and how leftovers are cleared. A
 * draft is written once and then published under one or more names, while deliver_file does both
 * for a single file. Publishing must not replace a file that is still unread, and no temporary
 * file may remain afterwards, so the tests look at the whole folder as well as at the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "host/pbhost/node/event_files.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

TEST(NodeEventFiles, NamesAreKindSenderDotReceiver) {
  EXPECT_EQ(event_file_name(EventKind::Message, 3, 1), "IN_MSG3.1");
  EXPECT_EQ(event_file_name(EventKind::LogOn, 12, 1), "JOINED12.1");
  EXPECT_EQ(event_file_name(EventKind::LogOff, 1, 250), "LOGOFF1.250");
}

TEST(NodeEventFiles, RecordsAreFixedFieldsNulPadded) {
  const std::string message = message_record("Ann", "Hi there");
  // A sender field of 39 bytes and a text field of 60. "Ann" leaves 36 NULs in the first, and "Hi
  // there" starts at 39, ends before 47 and leaves 52.
  ASSERT_EQ(message.size(), 99u);
  EXPECT_EQ(message.substr(0, 4), std::string("Ann\0", 4));
  EXPECT_EQ(message.substr(3, 36), std::string(36, '\0'));
  EXPECT_EQ(message.substr(39, 8), "Hi there");
  EXPECT_EQ(message.substr(47), std::string(52, '\0'));

  // Full fields carry no NUL; longer texts are cut to the field.
  const std::string full = message_record(std::string(45, 'n'), std::string(70, 't'));
  EXPECT_EQ(full, std::string(39, 'n') + std::string(60, 't'));

  EXPECT_EQ(user_record("Bob"), "Bob" + std::string(36, '\0'));
  EXPECT_EQ(user_record(std::string(39, 'u')), std::string(39, 'u'));
}

TEST(NodeEventFiles, DeliveryLeavesTheWholeFileAndNothingElse) {
  TempDir dir;
  const auto result = deliver_file(dir.str(), "IN_MSG1.2", message_record("Ann", "Hi"));
  EXPECT_EQ(result.status, Delivery::Delivered) << result.detail;
  EXPECT_EQ(read_file(dir / "IN_MSG1.2"), message_record("Ann", "Hi"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(NodeEventFiles, ADraftIsWrittenOnceAndPublishedUnderManyNamesForTheGroupOnly) {
  TempDir dir;
  // This mask would cut 0660 down to 0640 when a file is created, so the mode checked below has to
  // be set in spite of it. The mask belongs to the whole process and is therefore put back.
  const mode_t old_mask = ::umask(022);  // group write is given back all the same
  {
    // The draft lives in its own block so that its destructor has run before the folder is listed.
    const EventDraft draft(dir.str(), user_record("Ann"));
    for (const char* name : {"JOINED1.2", "JOINED1.3", "JOINED1.4"}) {
      EXPECT_EQ(draft.publish(name).status, Delivery::Delivered) << name;
    }
    // The draft itself is still good; only the name is in use, which is reported apart from a
    // failure.
    EXPECT_EQ(draft.publish("JOINED1.3").status, Delivery::NameTaken);
  }
  ::umask(old_mask);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"JOINED1.2", "JOINED1.3", "JOINED1.4"}))
      << "no temporary file left";
  for (const auto& name : dir.entries()) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    EXPECT_EQ(read_file(dir / name), user_record("Ann"));
  }
}

TEST(NodeEventFiles, ADraftInAFolderOfDraftsLeavesNothingThereAndNeverGoesThroughALink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "nodes");
  std::filesystem::create_directory_symlink(dir / "nodes", dir / "linked");
  {
    const EventDraft draft(dir.str(), user_record("Ann"), dir.str() + "/nodes");
    EXPECT_EQ(draft.publish("JOINED1.2").status, Delivery::Delivered);
    // The link leads to a real, writable folder, so nothing but the link can cause the refusal.
    // With the closing slash a path lookup goes through the link, so looking at the path just as
    // given would not reveal it. The constructor returns no status; the failure shows at
    // publish().
    const EventDraft linked(dir.str(), user_record("Bob"), dir.str() + "/linked/");
    const auto refused = linked.publish("JOINED1.3");
    EXPECT_EQ(refused.status, Delivery::Failed);
    EXPECT_EQ(refused.detail.find("cannot write in " + dir.str() + "/linked/: "), 0u) << refused.detail;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"JOINED1.2", "linked", "nodes"}));
  EXPECT_EQ(test_support::entries(dir / "nodes"), std::vector<std::string>{}) << "no temporary file left";
}

TEST(NodeEventFiles, AnUnreadFileOfTheSameNameInAnyCaseIsNeverReplaced) {
  for (const bool one_read : {false, true}) {
    // On a case-sensitive file system in_msg1.2 is another file than IN_MSG1.2, so creating the
    // new file exclusively would not be enough to notice it.
    for (const char* existing : {"IN_MSG1.2", "in_msg1.2"}) {
      SCOPED_TRACE(one_read ? "folder read once for a series" : "folder looked up per file");
      TempDir dir;
      write_file(dir / existing, "unread");
      dos::FolderListings listings;
      const auto result =
          deliver_file(dir.str(), "IN_MSG1.2", message_record("Ann", "Hi"), one_read ? &listings : nullptr);
      EXPECT_EQ(result.status, Delivery::NameTaken) << existing;
      EXPECT_EQ(read_file(dir / existing), "unread");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
    }
  }
}

TEST(NodeEventFiles, AMissingDirectoryIsAFailureWithAReason) {
  TempDir dir;
  const auto result = deliver_file(dir / "nowhere", "HANGUP.NOW", "");
  EXPECT_EQ(result.status, Delivery::Failed);
  EXPECT_NE(result.detail.find("nowhere"), std::string::npos);
}

TEST(EventFiles, ANodesLeftoverEventsAreClearedAndNoOtherFile) {
  TempDir dir;
  const std::vector<std::string> cleared{"IN_MSG2.3", "joined17.3", "LogOff250.3", "JOINED2.3~taken"};
  // Each name misses by one detail: receiver 2, 33 or 13 instead of 3, no sender number or a
  // letter in its place, another kind of file, or an ending other than ~taken.
  const std::vector<std::string> kept{"IN_MSG3.2",  "JOINED2.33",      "JOINED2.13", "JOINED.3",
                                      "HANGUP.NOW", "LOGOFF2.3~other", "NOTES2.3",   "JOINEDx.3"};
  for (const auto& name : cleared) write_file(dir / name, "x");
  for (const auto& name : kept) write_file(dir / name, "x");
  remove_events_for(dir.str(), 3);
  auto left = kept;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.entries(), left);
}

}  // namespace
}  // namespace pbhost
