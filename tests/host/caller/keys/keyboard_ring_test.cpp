/*
 * Checks the keyboard buffer a DOS program sees in the BIOS data area. KeyboardRing keeps its
 * whole state in those bytes: the head, tail, start and end pointers and the key words between
 * them. The tests therefore change the bytes directly and watch what the ring makes of them, or
 * use the ring and read the bytes. The last test covers key_word(), which makes the words for
 * typed characters.
 */
#include <gtest/gtest.h>

#include "host/pbhost/caller/keys/key_codes.h"
#include "host/pbhost/caller/keys/keyboard_ring.h"

namespace pbhost {
namespace {

class HostKeyboardRing : public ::testing::Test {
 protected:
  void set_pointers(std::uint16_t head, std::uint16_t tail) {
    set_bios_word(bios, kKbHeadField, head);
    set_bios_word(bios, kKbTailField, tail);
  }

  // Declared before the ring, which works on these bytes: members are built in order, so the area
  // is zeroed before the ring writes its pointers into it.
  BiosData bios{};
  KeyboardRing ring{bios};
};

TEST_F(HostKeyboardRing, StartsAsTheStandardEmptyRing) {
  EXPECT_EQ(bios_word(bios, 0x1A), 0x001E);
  EXPECT_EQ(bios_word(bios, 0x1C), 0x001E);
  EXPECT_EQ(bios_word(bios, 0x80), 0x001E);
  // The end lies just past the last slot. From 1Eh to 3Eh are 32 bytes, which is 16 slots of one
  // word.
  EXPECT_EQ(bios_word(bios, 0x82), 0x003E);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.pop(), std::nullopt);
}

TEST_F(HostKeyboardRing, KeysComeOutInOrderAsLittleEndianWordsAtTheTail) {
  ASSERT_TRUE(ring.push(0x1E61));
  ASSERT_TRUE(ring.push(0x1C0D));
  // The word 1E61h is stored low byte first: the character 61h, then the scan code 1Eh. Two words
  // move the tail from 1Eh to 22h.
  EXPECT_EQ(bios[0x1E], 0x61);
  EXPECT_EQ(bios[0x1F], 0x1E);
  EXPECT_EQ(bios_word(bios, 0x1C), 0x0022);
  EXPECT_EQ(ring.waiting(), (std::vector<std::uint16_t>{0x1E61, 0x1C0D}));
  EXPECT_EQ(ring.pop(), 0x1E61);
  EXPECT_EQ(ring.pop(), 0x1C0D);
  EXPECT_TRUE(ring.empty());
}

TEST_F(HostKeyboardRing, FifteenKeysFillItAndTheSixteenthIsRefusedWithoutAChange) {
  // One of the 16 slots stays free, because a tail that caught up with the head would look like an
  // empty ring.
  for (std::uint16_t k = 1; k <= 15; ++k) ASSERT_TRUE(ring.push(k)) << k;
  const BiosData before = bios;
  EXPECT_FALSE(ring.push(0x0010));
  EXPECT_EQ(bios, before);
  EXPECT_EQ(ring.waiting().size(), 15u);
}

TEST_F(HostKeyboardRing, TailInTheLastSlotWrapsToStart) {
  // 3Ch is the last slot. After one key the tail would be 3Eh, the end, so it goes back to 1Eh;
  // the head does the same when that key is taken.
  set_pointers(0x3C, 0x3C);
  ASSERT_TRUE(ring.push(0x0041));
  EXPECT_EQ(bios_word(bios, 0x3C), 0x0041);
  EXPECT_EQ(bios_word(bios, 0x1C), 0x001E);
  ASSERT_TRUE(ring.push(0x0042));
  EXPECT_EQ(ring.pop(), 0x0041);
  EXPECT_EQ(bios_word(bios, 0x1A), 0x001E);
  EXPECT_EQ(ring.pop(), 0x0042);
}

TEST_F(HostKeyboardRing, WrappedHeadAndTailAreCountedRight) {
  // Head 003Ch, tail 0020h: two keys, at 3Ch and 1Eh.
  set_bios_word(bios, 0x3C, 0x1071);
  set_bios_word(bios, 0x1E, 0x1177);
  set_pointers(0x3C, 0x20);
  EXPECT_EQ(ring.waiting(), (std::vector<std::uint16_t>{0x1071, 0x1177}));
  // 2 waiting: room for 13 more, not 14.
  for (int k = 0; k < 13; ++k) ASSERT_TRUE(ring.push(0x0030)) << k;
  EXPECT_FALSE(ring.push(0x0030));
}

TEST_F(HostKeyboardRing, PointersThatDescribeNoRingGiveAnEmptyStandardRing) {
  struct Case {
    std::uint16_t offset, value;
  };
  // Each case spoils one pointer and leaves the other three as they were, for instance an odd tail
  // (1Fh) or a start at 40h, past the end.
  for (const Case c : {Case{kKbHeadField, 0x00FF}, Case{kKbTailField, 0x001F}, Case{kKbStartField, 0x0040},
                       Case{kKbEndField, 0x0200}, Case{kKbEndField, 0x0020}, Case{kKbTailField, 0x0100}}) {
    SCOPED_TRACE(c.offset);
    // A new ring over the same bytes puts the standard pointers back, so no case starts from the
    // one before it.
    KeyboardRing fresh(bios);
    ASSERT_TRUE(fresh.push(0x0031));
    set_bios_word(bios, c.offset, c.value);
    EXPECT_TRUE(fresh.waiting().empty());
    EXPECT_TRUE(fresh.push(0x0032));
    // The key pushed before the pointer was spoiled is gone: the ring started again empty, and 32h
    // is the first key out.
    EXPECT_EQ(fresh.pop(), 0x0032);
  }
}

TEST_F(HostKeyboardRing, ANonStandardRingThePexSetsUpIsHonoured) {
  // Four slots at 60h..67h: three keys fit.
  set_bios_word(bios, kKbStartField, 0x60);
  set_bios_word(bios, kKbEndField, 0x68);
  // Starting in the last slot makes the ring wrap: the keys land at 66h, 60h and 62h and the tail
  // stops at 64h. A fourth would bring it to 66h, the head, so it is refused.
  set_pointers(0x66, 0x66);
  EXPECT_TRUE(ring.push(1));
  EXPECT_TRUE(ring.push(2));
  EXPECT_TRUE(ring.push(3));
  EXPECT_FALSE(ring.push(4));
  EXPECT_EQ(ring.waiting(), (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST(HostKeyWord, UsScanCodesForTypedCharacters) {
  struct Case {
    unsigned char ch;
    std::uint16_t word;
  };
  // The high byte is the scan code of the key on a US keyboard, the low byte the character, so 'a'
  // and 'A' share 1Eh. The cases with a high byte of 0, such as '\n' and E1h, have the character
  // alone.
  for (const Case c :
       {Case{'a', 0x1E61},  Case{'A', 0x1E41},  Case{'q', 0x1071},  Case{'Q', 0x1051},  Case{'m', 0x326D},
        Case{'1', 0x0231},  Case{'!', 0x0221},  Case{'0', 0x0B30},  Case{'=', 0x0D3D},  Case{'[', 0x1A5B},
        Case{'}', 0x1B7D},  Case{';', 0x273B},  Case{'"', 0x2822},  Case{'`', 0x2960},  Case{'\\', 0x2B5C},
        Case{'|', 0x2B7C},  Case{'/', 0x352F},  Case{'?', 0x353F},  Case{' ', 0x3920},  Case{'\r', 0x1C0D},
        Case{0x1B, 0x011B}, Case{0x08, 0x0E08}, Case{'\t', 0x0F09}, Case{'\n', 0x000A}, Case{0x01, 0x0001},
        Case{0x7F, 0x007F}, Case{0xE1, 0x00E1}}) {
    EXPECT_EQ(key_word(c.ch), c.word) << "char " << int(c.ch);
  }
}

}  // namespace
}  // namespace pbhost
