// The board the live page's streams read: a new reader gets the panel whole,
// a slow reader skips to the newest pictures and state instead of queueing
// them, late events are kept only as far as the ring goes, and a stop ends
// every wait.
#include "host/serve/board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace panelhost::serve;
using namespace std::chrono_literals;

// A changed rectangle of 2 x 2 pixels, one place per gauge.
Frame GaugeFrame(int tick, std::uint32_t gauge) {
  return {tick, {{gauge, static_cast<int>(gauge) * 2, 0, 2, 2, "png of " + std::to_string(tick)}}};
}

TEST(Board, ASlowReaderSkipsToTheNewestAndNeverQueues) {
  Board board;
  Hello hello;
  hello.gauges.resize(3);
  board.PostHello(hello);
  board.PostFrame({0, {{Tile::kWholePanel, 0, 0, 10, 10, "whole"}}});
  Board::Seen reader;
  const auto first = board.Next(reader, 0ms);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->hello);
  ASSERT_EQ(first->tiles.size(), 1u);
  EXPECT_EQ(first->tiles[0].png, "whole");

  // A thousand ticks pass while the reader reads nothing.
  for (int tick = 1; tick <= 1000; ++tick) {
    board.PostFrame(GaugeFrame(tick, static_cast<std::uint32_t>(tick % 3)));
    board.PostState({tick, true, 1, false, 0, {}, false, {}});
    board.PostEvents({tick, {{65635, 0}}, {}, {}});
  }
  const auto news = board.Next(reader, 0ms);
  ASSERT_TRUE(news);
  EXPECT_FALSE(news->hello);
  // One picture per place, the newest of each (the older ones lie inside
  // it); one state, the newest.
  std::set<std::string> pictures;
  for (const Tile& t : news->tiles) pictures.insert(t.png);
  EXPECT_EQ(pictures, (std::set<std::string>{"png of 998", "png of 999", "png of 1000"}));
  EXPECT_EQ(news->tiles.size(), 3u);
  ASSERT_TRUE(news->state);
  EXPECT_EQ(news->state->tick, 1000);
  // The events as far as the ring holds them, the newest last.
  ASSERT_EQ(news->events.size(), Board::kEventRing);
  EXPECT_EQ(news->events.back().tick, 1000);
  EXPECT_EQ(board.counts().keyEvents, 1000u) << "every key event counted for the summary";

  // Nothing new: the wait runs out with empty news.
  const auto quiet = board.Next(reader, 20ms);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->tiles.empty() && !quiet->state && quiet->events.empty());

  // A reader that comes late gets the whole panel, then each place's newest.
  Board::Seen late;
  const auto all = board.Next(late, 0ms);
  ASSERT_TRUE(all && all->hello);
  EXPECT_EQ(all->tiles.size(), 1u + 3u);
}

// Rectangles that only overlap are all kept, in the order they came, so that
// a reader drawing them in turn ends with the newest pixels; a whole panel
// starts over.
TEST(Board, OverlappingRectanglesAreKeptInOrderUntilTheNextWholePanel) {
  Board board;
  board.PostHello(Hello{});
  board.PostFrame({0, {{Tile::kWholePanel, 0, 0, 10, 10, "whole"}}});
  board.PostFrame({1, {{0, 0, 0, 4, 4, "a"}, {1, 2, 2, 4, 4, "b"}}});
  board.PostFrame({2, {{0, 1, 1, 2, 2, "covered later"}}});
  board.PostFrame({3, {{0, 0, 0, 3, 3, "over a's corner"}}});
  Board::Seen late;
  auto news = board.Next(late, 0ms);
  ASSERT_TRUE(news);
  std::vector<std::string> order;
  for (const Tile& t : news->tiles) order.push_back(t.png);
  EXPECT_EQ(order, (std::vector<std::string>{"whole", "a", "b", "over a's corner"}));

  board.PostFrame({4, {{Tile::kWholePanel, 0, 0, 10, 10, "whole again"}}});
  Board::Seen later;
  news = board.Next(later, 0ms);
  ASSERT_TRUE(news);
  ASSERT_EQ(news->tiles.size(), 1u);
  EXPECT_EQ(news->tiles[0].png, "whole again");
}

TEST(Board, AFaultAndItsClearingReachEveryReaderAndStopEndsTheWait) {
  Board board;
  Board::Seen reader;
  ASSERT_TRUE(board.Next(reader, 0ms));
  board.PostFault(
      Fault{"gauge \"crasher\", call draw: signal 11", "crasher", "draw", 11, false, 9});
  auto news = board.Next(reader, 0ms);
  ASSERT_TRUE(news && news->faultChanged && news->fault);
  EXPECT_EQ(news->fault->gauge, "crasher");
  board.PostFault(std::nullopt);
  news = board.Next(reader, 0ms);
  ASSERT_TRUE(news && news->faultChanged);
  EXPECT_FALSE(news->fault);
  EXPECT_EQ(board.counts().faults, 1);

  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    board.Stop();
  });
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(board.Next(reader, 10s)) << "a stopped board ends the stream";
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
  stopper.join();
}

TEST(Board, StreamsAreCountedUpToTheLimit) {
  Board board;
  for (int i = 0; i < Board::kMaxStreams; ++i) ASSERT_TRUE(board.OpenStream());
  EXPECT_FALSE(board.OpenStream());
  board.CloseStream();
  EXPECT_TRUE(board.OpenStream());
}

}  // namespace
