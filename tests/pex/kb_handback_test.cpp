#include <gtest/gtest.h>

#include <vector>

#include "pex/kb_handback.h"
#include "tests/pex/pex_fixture.h"

namespace {

using testhost::RecordingHost;

constexpr std::uint16_t kHead = 0x1A;
constexpr std::uint16_t kTail = 0x1C;

void set_ring(RecordingHost& host, std::uint16_t head, std::uint16_t tail) {
  host.set_bios_word(kHead, head);
  host.set_bios_word(kTail, tail);
}

TEST(KeyboardRing, FlushThenStuffLeavesExactlyTheKey) {
  RecordingHost host;
  set_ring(host, 0x24, 0x2A);  // three keys waiting
  pex::kb_flush();
  EXPECT_TRUE(host.ring_keys().empty());
  EXPECT_EQ(pex::kb_stuff(0x000D), 0);
  EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{0x000D});
  EXPECT_EQ(host.bios_word(0x24), 0x000D);  // the tail was moved to the head
  EXPECT_EQ(host.bios_word(kTail), 0x26);
  EXPECT_TRUE(host.ops.empty());  // the ring is not a host operation
}

TEST(KeyboardRing, TailInTheLastSlotWrapsToStart) {
  RecordingHost host;
  set_ring(host, 0x30, 0x3C);
  EXPECT_EQ(pex::kb_stuff(0x1C0D), 0);
  EXPECT_EQ(host.bios[0x3C], 0x0D);  // little-endian: character low
  EXPECT_EQ(host.bios[0x3D], 0x1C);
  EXPECT_EQ(host.bios_word(kTail), 0x1E);
}

TEST(KeyboardRing, WaitingKeysAreCountedAcrossTheWrap) {
  struct Case {
    std::uint16_t head, tail;
    std::int16_t result;
  };
  const Case cases[] = {
      {0x3C, 0x20, 0},   // (20h - 3Ch + 32) / 2 = 2 waiting
      {0x1E, 0x3C, -1},  // 15 waiting, no wrap
      {0x22, 0x20, -1},  // 15 waiting, wrapped
      {0x20, 0x3C, 0},   // 14 waiting: the last free slot
  };
  for (const auto& c : cases) {
    RecordingHost host;
    set_ring(host, c.head, c.tail);
    const auto before = host.bios;
    EXPECT_EQ(pex::kb_stuff(0x0071), c.result) << std::hex << c.head << " " << c.tail;
    if (c.result == -1) {
      EXPECT_EQ(host.bios, before);
    }
  }
}

TEST(KeyboardRing, TailOutsideTheDataAreaIsRefused) {
  RecordingHost host;
  set_ring(host, 0xFF, 0xFF);
  const auto before = host.bios;
  EXPECT_EQ(pex::kb_stuff(0x0071), -1);
  EXPECT_EQ(host.bios, before);
}

}  // namespace
