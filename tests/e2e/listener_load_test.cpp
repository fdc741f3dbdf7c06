// A hundred callers on one node server for a minute, over loopback: each
// sees the marquee move and has its keys acted on, a caller who never
// reads is dropped meanwhile, and once all have gone nothing is left over.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <thread>

#include "node_server.h"

namespace e2e {
namespace {

constexpr int kCallers = 100;
constexpr auto kLoadTime = std::chrono::seconds(60);
constexpr int kBandRow = 5;
constexpr int kStatusRow = 20;

struct ScriptedCaller {
  std::unique_ptr<RawCaller> line;
  std::string name;
  bool named = false;
  std::string last_band;
  int steps = 0;
  int keys_acted = 0;
  const char* awaited = nullptr;  // status text the last key should bring
  std::chrono::steady_clock::time_point next_key;
};

// One round over every caller: what has arrived, and the next move.
void play(std::vector<ScriptedCaller>& callers) {
  std::vector<pollfd> fds;
  for (const auto& c : callers) fds.push_back({c.line->fd(), POLLIN, 0});
  ::poll(fds.data(), fds.size(), 20);
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < callers.size(); ++i) {
    ScriptedCaller& c = callers[i];
    if (fds[i].revents != 0) c.line->pump(0);
    if (!c.named) {
      if (c.line->shows("What is your name?")) {
        c.line->send(c.name + "\r");
        c.named = true;
        c.next_key = now + std::chrono::seconds(2 + static_cast<int>(i % 5));
      }
      continue;
    }
    const std::string band = c.line->row(kBandRow);
    if (band != c.last_band && band.find_first_not_of(' ') != std::string::npos) ++c.steps;
    c.last_band = band;
    if (c.awaited && c.line->row(kStatusRow).find(c.awaited) != std::string::npos) {
      ++c.keys_acted;
      c.awaited = nullptr;
    }
    if (!c.awaited && now >= c.next_key && c.line->shows("Select an option")) {
      const bool bulletins = c.keys_acted % 2 == 0;
      c.line->send(bulletins ? "b" : "f");
      c.awaited = bulletins ? "You chose Bulletins" : "You chose File areas";
      c.next_key = now + std::chrono::seconds(5);
    }
  }
}

TEST(ListenerLoad, AHundredCallersForAMinuteThenNothingIsLeftOver) {
  Scratch scratch;
  Library library(scratch);
  // A hundred log-on notices would keep the first callers at the notices'
  // Enter prompt for minutes: here the PEX watches another folder, so the
  // notices lie unread in the event folder and the server must clear them.
  const std::string quiet = scratch / "quiet";
  ASSERT_EQ(::mkdir(quiet.c_str(), 0755), 0);
  write_file(library.ini, "[GLIDRAN]\r\nDQP_MSG=h:\\\r\n");
  NodeServer server(scratch, library, kCallers + 10,
                    {"--max-per-address", "200", "--logging-on-per-address", "200", "--max-logging-on", "200",
                     "--drive", "H=" + quiet});
  ASSERT_TRUE(server.started()) << server.log();
  const std::size_t descriptors_before = server.open_descriptors();

  std::vector<ScriptedCaller> callers(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    callers[i].line = std::make_unique<RawCaller>(server.port());
    callers[i].name = "Caller " + std::to_string(i + 1);
  }
  // Logs on and then only types, a key a second, and never reads.
  RawCaller sleeper(server.port(), "127.0.0.1", 1024);
  ASSERT_TRUE(sleeper.log_on("Sleeper"));

  const auto until = std::chrono::steady_clock::now() + kLoadTime;
  auto next_sleeper_key = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    play(callers);
    if (std::chrono::steady_clock::now() >= next_sleeper_key) {
      sleeper.send("w ");
      next_sleeper_key += std::chrono::seconds(1);
    }
  }
  for (const auto& c : callers) {
    EXPECT_TRUE(c.named) << c.name;
    EXPECT_GE(c.steps, 10) << c.name << " saw the marquee move " << c.steps << " times";
    EXPECT_GE(c.keys_acted, 3) << c.name << " had " << c.keys_acted << " keys acted on";
    EXPECT_FALSE(c.line->closed()) << c.name;
  }
  // Its output has stood still for a minute by now.
  EXPECT_TRUE(server.wait_log("user=\"Sleeper\" duration=")) << server.log();
  EXPECT_NE(server.log().find("why=dropped"), std::string::npos);

  // All at once: each tells every node still on that it has gone.
  for (auto& c : callers) c.line->send("q");
  const auto quit_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until(
      [&] {
        bool all_closed = true;
        for (auto& c : callers) all_closed = !c.line->pump(0) && all_closed;
        return all_closed;
      },
      std::chrono::seconds(120)));
  std::cout << "all " << kCallers << " callers were gone "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quit_at).count()
            << " ms after their Q\n";
  EXPECT_TRUE(wait_until([&] { return server.children().empty(); })) << server.children().size() << " nodes left";
  EXPECT_TRUE(wait_until([&] { return server.open_descriptors() == descriptors_before; }))
      << server.open_descriptors() << " descriptors, " << descriptors_before << " before";
  // Only the status folder of the running server's nodes is left.
  const std::vector<std::string> status_folder_only{"nodes"};
  EXPECT_TRUE(wait_until([&] { return entries(library.events) == status_folder_only; }))
      << entries(library.events).size() << " entries left, the first " << entries(library.events).front();
  std::size_t quits = 0;
  const std::string log = server.log();
  for (std::size_t at = 0; (at = log.find("why=quit", at)) != std::string::npos; ++at) ++quits;
  EXPECT_EQ(quits, static_cast<std::size_t>(kCallers));
  // Every number is free again.
  RawCaller next(server.port());
  EXPECT_TRUE(next.wait_for("node 1 of 110")) << next.text();
}

}  // namespace
}  // namespace e2e
