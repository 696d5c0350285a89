// Handlers: creation defaults, the six-command protocol and the refresh walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/time.h"
#include "platform/clock.h"

namespace {

// The block is copied by value, because the sender may reuse or drop its own once the call returns
// and the tests look at it much later.
struct Sent {
    uint32_t command;
    T_HANDLER_BLOCK block;
    bool linked;  // the handler was still in its list
};

// A handler record with the owner's fields: a log of what it was sent and its answers.
struct T_TEST_HANDLER {
    // Has to stay the first member: the casts between t_Handler and T_TEST_HANDLER rely on both
    // starting at the same address.
    t_Handler handler;
    // A pointer and not a vector, because the record is raw memory from NewHandler and no
    // constructor runs for it. The vector belongs to the test and must outlive the handler.
    std::vector<Sent> *sent;
    // Indexed by command number, so each of the six commands can have its own reply. Entries a
    // test does not set stay zero.
    uintptr_t answer[6];
    t_List *list;
};

// Logs the command before answering. A position of -1 means the handler is no longer in its list,
// which is how the delete command is shown to arrive before unlinking. Commands from 6 upwards
// answer 0, which keeps the index inside the array.
uintptr_t Recorder(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *t = reinterpret_cast<T_TEST_HANDLER *>(h);
    t->sent->push_back({command, *block, GetNodePosition(t->list, &h->node) >= 0});
    return command < 6 ? t->answer[command] : 0;
}

T_TEST_HANDLER *MakeRecorder(t_List *list, std::vector<Sent> *sent)
{
    auto *t = reinterpret_cast<T_TEST_HANDLER *>(
        NewHandler(list, Recorder, nullptr, "recorder", 0, sizeof(T_TEST_HANDLER), 77));
    // These fields are filled only after NewHandler has returned. Recorder uses both pointers, so
    // this works only because creating a handler sends it no command.
    t->sent = sent;
    t->list = list;
    return t;
}

TEST(Handlers, DefaultsAndOwnedName)
{
    t_List list;
    InitList(&list, "handlers", nullptr, 0);
    char name[] = "plain";
    // The size covers the base record plus 64 bytes for the owner. Both function pointers are
    // null, so the calls below have to answer zero, or do nothing, without calling anything.
    t_Handler *h = NewHandler(&list, nullptr, nullptr, name, 4, sizeof(t_Handler) + 64, 99);
    ASSERT_NE(h, nullptr);
    // Changes the caller's buffer after the call. The handler still reads "plain", so it holds its
    // own copy.
    name[0] = 'P';
    EXPECT_STREQ(h->node.name, "plain");
    EXPECT_EQ(h->node.pri, 4);
    EXPECT_EQ(h->data, 99u);
    EXPECT_EQ(QueryHandler(h, &list), 0u);
    EXPECT_EQ(SetHandlerValue(h, 1, 2), 0u);
    EXPECT_EQ(CreateObject(h, name, nullptr), nullptr);
    RefreshHandlers(h);
    // The owner's fields begin right behind the base record, and have to be zero even after the
    // calls above.
    const auto *owner = reinterpret_cast<const uint8_t *>(h + 1);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(owner[i], 0) << "owner field byte " << i;
    }
    DelHandler(h);
    DelHandler(nullptr);
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST(Handlers, CommandsCarryTheirBlocks)
{
    t_List list;
    InitList(&list, "handlers", nullptr, 0);
    std::vector<Sent> sent;
    T_TEST_HANDLER *t = MakeRecorder(&list, &sent);
    t_Node object = {};
    object.type = 42;
    int init = 0, datum = 0;
    char name[] = "object name";
    // Create and initialise get different answers, to show which one the caller receives: 1234
    // from initialise, not the address of the object.
    t->answer[HCMD_CREATE] = reinterpret_cast<uintptr_t>(&object);
    t->answer[HCMD_INIT] = 1234;
    t->answer[HCMD_QUERY] = 55;
    t->answer[HCMD_SET] = 66;

    EXPECT_EQ(reinterpret_cast<uintptr_t>(CreateObject(&t->handler, name, &init)), 1234u);
    EXPECT_EQ(object.name, name);  // the pointer itself, not a copy
    // The object came with type 42, so the zero shows that CreateObject resets the field.
    EXPECT_EQ(object.type, 0);
    RemoveObject(&t->handler, &object);
    EXPECT_EQ(QueryHandler(&t->handler, &datum), 55u);
    EXPECT_EQ(SetHandlerValue(&t->handler, 7, 8), 66u);
    DelHandler(&t->handler);
    EXPECT_TRUE(IsListEmpty(&list));

    const auto u = [](const void *p) { return reinterpret_cast<uintptr_t>(p); };
    struct Expect {
        uint32_t command;
        uintptr_t object, argument, name;
        const char *why;
    };
    // One row for each command in the order sent. SetHandlerValue(h, 7, 8) arrives with 7 as
    // argument and 8 as object, the reverse of the order in the block.
    const Expect expect[] = {
        {HCMD_CREATE, 0, u(&init), u(name), "create: creation record and name"},
        {HCMD_INIT, u(&object), u(&init), u(name), "initialise: what create returned"},
        {HCMD_REMOVE, 0, u(&object), 0, "remove: the object second"},
        {HCMD_QUERY, 0, u(&datum), 0, "query: the datum second"},
        {HCMD_SET, 8, 7, 0, "set: value first, selector second"},
        {HCMD_DELETE, 0, 0, 0, "delete: a cleared block, still linked"},
    };
    ASSERT_EQ(sent.size(), std::size(expect));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].command, expect[i].command) << expect[i].why;
        EXPECT_EQ(sent[i].block.object, expect[i].object) << expect[i].why;
        EXPECT_EQ(sent[i].block.argument, expect[i].argument) << expect[i].why;
        EXPECT_EQ(sent[i].block.name, expect[i].name) << expect[i].why;
        EXPECT_TRUE(sent[i].linked) << expect[i].why;
    }
}

TEST(Handlers, FailedCreateStillInitialises)
{
    t_List list;
    InitList(&list, "handlers", nullptr, 0);
    std::vector<Sent> sent;
    T_TEST_HANDLER *t = MakeRecorder(&list, &sent);
    // A create that answers null does not end the sequence. Initialise still runs, sees object 0,
    // and its answer 9 is what CreateObject returns, so an init command has to cope with a null
    // object.
    t->answer[HCMD_CREATE] = 0;
    t->answer[HCMD_INIT] = 9;
    char name[] = "n";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CreateObject(&t->handler, name, nullptr)), 9u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].command, HCMD_INIT);
    EXPECT_EQ(sent[1].block.object, 0u);
    DelHandler(&t->handler);
}

// Globals, because a refresh function receives only its handler.
std::vector<std::string> order;
t_List *refreshlist = nullptr;

void Note(t_Handler *h) { order.push_back(h->node.name); }
void NoteAndDelete(t_Handler *h)
{
    // The name has to be noted first, since DelHandler frees the record that holds it. The vector
    // keeps its own copy.
    Note(h);
    DelHandler(h);
}
void NoteAndAdd(t_Handler *h)
{
    Note(h);
    NewHandler(refreshlist, nullptr, Note, "added", 0, sizeof(t_Handler), 0);
}

TEST(Handlers, RefreshRunsByPrioritySurvivingChanges)
{
    t_List list;
    InitList(&list, "display", nullptr, 0);
    refreshlist = &list;
    order.clear();
    // The head of an empty list points at the end sentinel, whose successor is null. The walk has
    // to stop there without treating it as a handler.
    RefreshHandlers(reinterpret_cast<t_Handler *>(list.head));  // empty: nothing runs
    EXPECT_TRUE(order.empty());

    NewHandler(&list, nullptr, Note, "first 10", 10, sizeof(t_Handler), 0);
    NewHandler(&list, nullptr, Note, "63", 63, sizeof(t_Handler), 0);
    NewHandler(&list, nullptr, Note, "second 10", 10, sizeof(t_Handler), 0);
    RefreshHandlers(reinterpret_cast<t_Handler *>(list.head));
    EXPECT_EQ(order, (std::vector<std::string>{"63", "first 10", "second 10"}));

    // One handler deletes itself, another adds one behind the last.
    NewHandler(&list, nullptr, NoteAndDelete, "self-deleting", 20, sizeof(t_Handler), 0);
    NewHandler(&list, nullptr, NoteAndAdd, "adding", 15, sizeof(t_Handler), 0);
    order.clear();
    RefreshHandlers(reinterpret_cast<t_Handler *>(list.head));
    // The walk gets past a handler that freed itself and also reaches the one appended during the
    // same pass. Three handlers plus two, less the deleted one, plus "added" leaves five.
    EXPECT_EQ(order, (std::vector<std::string>{"63", "self-deleting", "adding", "first 10", "second 10", "added"}));
    EXPECT_EQ(FindNode(list.head, "self-deleting"), nullptr);
    EXPECT_EQ(CountListEntries(&list), 5u);
    EXPECT_TRUE(TestListIntegrity(&list));

    while (!IsListEmpty(&list)) {
        DelHandler(reinterpret_cast<t_Handler *>(list.head));
    }
}

// Each handler's stopwatch holds the time its own last refresh took (the clock counts 100 µs);
// one that deleted itself is not written after its end (AddressSanitizer sees it).
void Spend(t_Handler *h)
{
    // The clock advances a thousand times finer than elapsed counts: a data value of 2500 moves it
    // by 2,500,000 and is read back as 2500.
    platform::AdvanceManualClock(int64_t(h->data) * 1000);
}

void SpendAndDelete(t_Handler *h)
{
    platform::AdvanceManualClock(5000);
    DelHandler(h);
}

TEST(Handlers, EachRefreshKeepsItsOwnTime)
{
    // The manual clock has to be in place before the high resolution clock starts on it, and is
    // released only after that has been closed.
    platform::SetManualClock(true, 0);
    InitHighResClock();
    t_List list;
    InitList(&list, "display", nullptr, 0);
    t_Handler *slow = NewHandler(&list, nullptr, Spend, "slow", 30, sizeof(t_Handler), 2500);
    NewHandler(&list, nullptr, SpendAndDelete, "gone", 20, sizeof(t_Handler), 0);
    t_Handler *quick = NewHandler(&list, nullptr, Spend, "quick", 10, sizeof(t_Handler), 400);
    RefreshHandlers(reinterpret_cast<t_Handler *>(list.head));
    EXPECT_EQ(slow->timing.elapsed, 2500u);
    EXPECT_EQ(quick->timing.elapsed, 400u);
    EXPECT_EQ(CountListEntries(&list), 2u);
    // A second, shorter run on the same handler. Adding up would give 400 + 700 = 1100.
    quick->data = 700;
    TimedRefresh(quick);
    EXPECT_EQ(quick->timing.elapsed, 700u) << "the last refresh, not a sum";
    while (!IsListEmpty(&list)) {
        DelHandler(reinterpret_cast<t_Handler *>(list.head));
    }
    CloseHighResClock();
    platform::SetManualClock(false);
}

}  // namespace
