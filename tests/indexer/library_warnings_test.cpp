// What glxidx warns about in a library: each kind with the words the sysop
// reads, and libraries that must get no warning at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/library_warnings.h"

namespace {

// A message of "+" continues the line of the one before it, as the scan says.
std::vector<std::string> warnings_for(const std::vector<std::string>& messages) {
  indexer::LibraryWarnings warnings;
  int number = 0;
  for (const std::string& message : messages) {
    const bool rest = message == "+";
    warnings.check(++number, rest ? "rest of the line\n" : message, rest);
  }
  EXPECT_EQ(warnings.empty(), warnings.texts("tips.gld").empty());
  return warnings.texts("tips.gld");
}

const std::string kConvert =
    "  iconv -f UTF-8 -t CP437//TRANSLIT tips.gld >tips.gld.new && chown --reference=tips.gld tips.gld.new && "
    "chmod --reference=tips.gld tips.gld.new && mv tips.gld.new tips.gld";

TEST(LibraryWarnings, EachKindNamesItsMessagesAndWhatToDo) {
  const struct {
    const char* what;
    std::vector<std::string> messages;
    std::vector<std::string> texts;
  } cases[] = {
      {"a tab",
       {"fine\n", "Tab\there\n"},
       {"Warning: message 2 (column 4) holds a control byte; the band shows each as '.'."}},
      {"escape, form feed, DEL and a byte 01 (the first in each message counts)",
       {"\x1b[31mred\n", "x\f\x1b\n", "DEL\x7f\n", "\x01"},
       {"Warning: messages 1 (column 1), 2 (column 2), 3 (column 4) and 1 more hold control bytes; the band "
        "shows each as '.'."}},
      {"UTF-8 accents, quotes and a byte-order mark",
       {"caf\xC3\xA9\n", "\xE2\x80\x9Cquoted\xE2\x80\x9D\n",
        "\xEF\xBB\xBF"
        "first line\n"},
       {"Warning: messages 1, 2 and 3 look like UTF-8, but the library is CP437. Convert it, then index it again:",
        kConvert}},
      {"UTF-8 whose last sequence a long line's cut split",
       {"caf\xC3\xA9 \xE2\x94"},
       {"Warning: message 1 looks like UTF-8, but the library is CP437. Convert it, then index it again:", kConvert}},
      {"blanks only, 0xFF among them",
       {"   \n", "ok\n", "\xFF \n"},
       {"Warning: messages 1 and 3 are nothing but blanks: the band stays empty for a whole pass."}},
      {"a 300-character line cut in two, and one cut in three named once",
       {"first piece", "+", "ok\n", "long", "+", "+"},
       {"Warning: messages 1 and 4 begin lines longer than 178 characters, cut into messages of their own: break "
        "them where the text allows."}},
      {"every kind at once, in a fixed order",
       {"  \n", "a\tb\n", "\xC3\xA9t\xC3\xA9\n"},
       {"Warning: message 2 (column 2) holds a control byte; the band shows each as '.'.",
        "Warning: message 3 looks like UTF-8, but the library is CP437. Convert it, then index it again:", kConvert,
        "Warning: message 1 is nothing but blanks: the band stays empty for a whole pass."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(warnings_for(c.messages), c.texts);
  }
}

// The scan looks at eight bytes at a time: each kind found at every place
// of a word and in the tail behind the last whole word, and nowhere else.
TEST(LibraryWarnings, EveryByteOfALongMessageIsLookedAt) {
  const struct {
    char byte;
    const char* said;
  } kinds[] = {{'\x1f', "holds a control byte"}, {'\x7f', "holds a control byte"}, {'\x00', "holds a control byte"}};
  for (const auto& kind : kinds) {
    for (std::size_t at = 0; at < 21; ++at) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(kind.byte)) + " at " + std::to_string(at));
      std::string text(21, 'a');
      text[at] = kind.byte;
      const auto texts = warnings_for({text + "\n"});
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find(kind.said), std::string::npos) << texts[0];
      EXPECT_NE(texts[0].find("(column " + std::to_string(at + 1) + ")"), std::string::npos) << texts[0];
    }
  }
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE("UTF-8 at " + std::to_string(at));
    std::string text(21, 'a');
    text.replace(at, 2, "\xC3\xA9");
    const auto texts = warnings_for({text});
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("looks like UTF-8"), std::string::npos) << texts[0];
  }
  for (std::size_t at = 0; at < 21; ++at) {
    SCOPED_TRACE("one letter among blanks at " + std::to_string(at));
    std::string blanks(21, ' ');
    blanks[at % 3 == 0 ? at : 0] = '\xFF';
    EXPECT_EQ(warnings_for({blanks}).size(), 1u) << "blanks of every kind are blanks";
    blanks[at] = 'x';
    EXPECT_EQ(warnings_for({blanks}), std::vector<std::string>{});
    std::string spaces(21, ' ');  // plain ASCII, looked at more quickly
    EXPECT_EQ(warnings_for({spaces}).size(), 1u);
    spaces[at] = 'x';
    EXPECT_EQ(warnings_for({spaces}), std::vector<std::string>{});
  }
}

TEST(LibraryWarnings, CleanLibrariesGetNone) {
  const struct {
    const char* what;
    std::vector<std::string> messages;
  } cases[] = {
      {"plain text, with and without its line feed", {"Hello, caller!\n", "last line"}},
      {"CP437 accents, boxes and rules", {"caf\x82 cr\x88me\n", "\xC9\xCD\xCD\xBB\n", "\xC4\xC4\xC4 rule \xC4\xC4\n"}},
      {"a blank inside text", {"  indented  \n"}},
      {"bytes that only resemble UTF-8: overlong, surrogate, stray continuation",
       {"\xC0\xAF\n", "\xED\xA0\x80\n", "\x80 text\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(warnings_for(c.messages), std::vector<std::string>{});
  }
}

}  // namespace
