/*
 * Tests Outbox, a message queue kept in a SQLite file with a capacity. Next(afterId, limit)
 * returns messages with ids above afterId in the order they were added. Remove deletes by id, and
 * Add returns how many of the oldest messages it dropped to stay within capacity, or -1 when the
 * store is not open. Reopening the same file checks what survives a restart.
 */
#include "network/outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvane::network {
namespace {

using orvane::testing::TempDir;

// Reads up to 1000 messages from the start; the tests hold far fewer, so this is the whole queue
// in order.
std::vector<std::string> Payloads(Outbox& outbox) {
    std::vector<std::string> payloads;
    for (const Outbox::Message& m : outbox.Next(0, 1000)) {
        payloads.push_back(m.payload);
    }
    return payloads;
}

TEST(Outbox, KeepsOrderAndWhatIsLeftAcrossARestart) {
    TempDir dir;
    const std::string path = dir.File("state/outbox.sqlite");  // the folder is made
    std::int64_t newest = 0;
    {
        Outbox outbox(path, 100);
        ASSERT_TRUE(outbox.IsOpen()) << outbox.Error();
        for (const char* p : {"a", "b", "c", "d"}) {
            EXPECT_EQ(outbox.Add("orvane/v1/S/detection", p), 0);
        }
        const auto all = outbox.Next(0, 10);
        ASSERT_EQ(all.size(), 4u);
        EXPECT_TRUE(outbox.Remove(all[1].id));
        EXPECT_TRUE(outbox.Remove(all[3].id));  // the newest: its id is still never reused
        newest = all[3].id;
        // Next starts after the given id: with b removed, the first message after a is c.
        EXPECT_EQ(outbox.Next(all[0].id, 10).front().payload, "c");
    }
    Outbox again(path, 100);
    EXPECT_EQ(Payloads(again), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(again.Add("orvane/v1/S/status", "e"), 0);
    const auto after = again.Next(0, 10);
    // The id given after the restart is above the removed newest id, so the store does not hand
    // out an id again once it is deleted.
    EXPECT_GT(after.back().id, newest);
    EXPECT_EQ(after.back().topic, "orvane/v1/S/status");
    EXPECT_EQ(again.Count(), 3);
}

TEST(Outbox, DropsTheOldestPastItsCapacity) {
    struct Case {
        long capacity;
        int added;
        std::vector<long> droppedByAdd;
        std::vector<std::string> kept;
    };
    // With capacity 3 and five adds, the fourth and fifth each drop one message, leaving 2, 3 and
    // 4; with capacity 1 every add after the first drops one.
    for (const Case& c :
         {Case{3, 3, {0, 0, 0}, {"0", "1", "2"}}, Case{3, 5, {0, 0, 0, 1, 1}, {"2", "3", "4"}},
          Case{1, 3, {0, 1, 1}, {"2"}}}) {
        TempDir dir;
        Outbox outbox(dir.File("o.sqlite"), c.capacity);
        std::vector<long> dropped;
        for (int i = 0; i < c.added; ++i) {
            dropped.push_back(outbox.Add("t", std::to_string(i)));
        }
        EXPECT_EQ(dropped, c.droppedByAdd) << "capacity " << c.capacity;
        EXPECT_EQ(Payloads(outbox), c.kept) << "capacity " << c.capacity;
    }
}

TEST(Outbox, SaysWhyItCannotOpen) {
    TempDir dir;
    dir.Write("file", "x");
    Outbox outbox(dir.File("file/outbox.sqlite"), 10);  // under a file, not a folder
    EXPECT_FALSE(outbox.IsOpen());
    // The error names the path that could not be opened, and Add then reports -1.
    EXPECT_NE(outbox.Error().find("file/outbox.sqlite"), std::string::npos) << outbox.Error();
    EXPECT_EQ(outbox.Add("t", "p"), -1);
}

}  // namespace
}  // namespace orvane::network
