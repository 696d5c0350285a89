// The registry: the built-in definitions, starting and closing instances, identifiers.
#include "application/tests/app_fixture.h"

namespace {

using apptest::AppTest;

class Registry : public AppTest {};

TEST_F(Registry, BuiltInDefinitionsInTheirOrderWithTheirIconBanks)
{
    // Compared as a whole, so order and number count as well as the names: a new built-in
    // definition needs a row at its place here. The bank name cannot be derived from the
    // application's name, as Treerover shows.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Console", "AppConsoleIcons"},   {"Prefs", "AppPrefsIcons"},         {"Treerover", "AppWalkerIcons"},
        {"Finder", "AppFinderIcons"},     {"Magnify", "AppMagnifyIcons"},     {"Diagdeck", "AppDiagdeckIcons"},
        {"ZVX", "AppZVXIcons"},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
        auto *def = reinterpret_cast<T_APPLICATION_DEF *>(n);
        listed.emplace_back(def->node.name, def->iconbank.text);
        // SetApplicationOpen fills this field later. Until then a built-in definition can be
        // listed and registered, but starting it yields no window.
        EXPECT_EQ(def->open, nullptr) << def->node.name << ": the modules above install it";
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(Logged("_InitApplicationSystem Allocated "));
    EXPECT_TRUE(Logged("InitApplications Allocated "));
    for (uint32_t slot : {APPHOOK_OPEN, APPHOOK_PATH, APPHOOK_SAVE, APPHOOK_EXISTS}) {
        EXPECT_NE(_ExecBase.apphooks[slot], nullptr) << slot;
    }
    // The hook table holds untyped pointers, so the compiler does not compare signatures. Changing
    // the parameters of one of these functions means checking the code that calls through the
    // slot.
    EXPECT_EQ(_ExecBase.apphooks[APPHOOK_OPEN], reinterpret_cast<void *>(&OpenApplicationResource));
    EXPECT_EQ(_ExecBase.apphooks[APPHOOK_EXISTS], reinterpret_cast<void *>(&ApplicationResourceExists));
}

TEST_F(Registry, AnOpenFunctionIsInstalledByNameOnly)
{
    const auto open = [](T_CREATE_APPLICATION *) -> t_Window * { return nullptr; };
    EXPECT_TRUE(SetApplicationOpen("zvx", open));   // names match as the lists match them
    auto *def = reinterpret_cast<T_APPLICATION_DEF *>(FindNode(_ApplicationBase.applications.head, "ZVX"));
    ASSERT_NE(def, nullptr);
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer, so
    // that two pointers of one type are compared.
    EXPECT_EQ(def->open, +open);
    EXPECT_FALSE(SetApplicationOpen("Nobody", open));
    EXPECT_TRUE(Logged("SetApplicationOpen: no application Nobody"));
    EXPECT_FALSE(SetApplicationOpen(nullptr, open));
}

TEST_F(Registry, BuiltInToolsOpenNothingYetAndLogOnlyTheirLines)
{
    Register("Console");
    T_CREATE_APPLICATION record{};
    // Cleared after registering, so that the count of two below covers just the lines from
    // LoadApplication.
    log.clear();
    // The name is given in lower case, yet the log lines show the registered spelling with the
    // identifier added: Console1.
    EXPECT_EQ(LoadApplication("console", &record), nullptr);
    EXPECT_TRUE(Logged("Starting application Console1 [1]"));
    EXPECT_TRUE(Logged("Application Console1 [1] Allocated "));
    EXPECT_EQ(log.size(), 2u) << AllLogged();
    // A null result also means that no state is left behind in the module's list.
    EXPECT_TRUE(IsListEmpty(&_ApplicationBase.states));
}

TEST_F(Registry, LoadApplicationCases)
{
    T_APPLICATION_DEF *finder = AddApplication("Finder", OpenTestWindow, "AppFinderIcons");
    T_APPLICATION_DEF *failing = AddApplication("Broken", OpenNothing, "AppFinderIcons");
    // The later definition of the same name is not the one found: register it by pointer.
    Register("Finder")->definition = finder;
    Register("Broken")->definition = failing;
    T_RESOURCE marker{};
    // The registered entry's resource is what LoadApplication passes on as the record's parameter.
    // A local object will do, since the test compares its address and nothing else.
    reinterpret_cast<T_REGISTERED_APPLICATION *>(FindNode(_ApplicationBase.registered.head, "Finder"))->resource =
        &marker;

    // One start of an application and what must come of it. The steps depend on each other:
    // instances opened by earlier rows stay open unless a later row closes them, so reordering
    // rows changes the expected identifiers.
    struct Step {
        const char *name;
        uint32_t id;                 // what the record asks for
        int close;                   // index into `windows` of an instance closed first, -1 none
        const char *instance;        // the instance name the open function saw, null when not called
        uint32_t resultid;
        bool window;
        const char *why;
    };
    // After two rows Finder holds 1 and 2. The third closes 1 and gets it back, as the lowest free
    // number. The next two ask for 3 and both receive it, because a requested identifier is not
    // checked for duplicates. Broken starts at 1 since it has a definition of its own.
    const Step steps[] = {
        {"Finder", 0, -1, "Finder1", 1, true, "the first instance takes 1"},
        {"FINDER", 0, -1, "Finder2", 2, true, "a second one 2; names are case-blind"},
        {"Finder", 0, 0, "Finder1", 1, true, "closing the first frees 1 again"},
        {"Finder", 3, -1, "Finder3", 3, true, "a restored identifier is kept"},
        {"Finder", 3, -1, "Finder3", 3, true, "even when another instance has it"},
        {"Nowhere", 0, -1, nullptr, 0, false, "an unregistered name starts nothing"},
        {"Broken", 0, -1, "Broken1", 1, false, "a failing open function"},
    };
    std::vector<t_Window *> windows;
    for (const Step &s : steps) {
        if (s.close >= 0) {
            // Taking the head of the list works because the first instance started is also the
            // oldest state. The assertion stops the test if the order ever differs, before the
            // wrong instance is closed.
            auto *state = reinterpret_cast<APPLICATION_STATE *>(_ApplicationBase.states.head);
            ASSERT_EQ(state->window, windows[s.close]) << s.why;
            CloseApplication(state);
            EXPECT_TRUE(Logged("Closing application Finder [1]")) << s.why;
        }
        // Counted after the close and before the start, so that a start that fails can be held to
        // leaving the number unchanged.
        const uint32_t states = CountListEntries(&_ApplicationBase.states);
        opened.clear();
        log.clear();
        T_CREATE_APPLICATION record{};
        // Zero asks for a new identifier; another value is taken as it stands, as when a saved
        // session is restored.
        record.id = s.id;
        record.flags = 2;
        t_Window *w = LoadApplication(s.name, &record);
        // Null windows are stored as well, so that an index into this vector equals the row
        // number, which is what the close field relies on.
        windows.push_back(w);
        EXPECT_EQ(w != nullptr, s.window) << s.why;
        // No instance name means the open function must not have run: the unknown name is reported
        // in the log and no state is created.
        if (s.instance == nullptr) {
            EXPECT_TRUE(opened.empty()) << s.why;
            EXPECT_TRUE(Logged(std::string("RunApplication: Application ") + s.name +
                               " is not present in this session"))
                << s.why;
            EXPECT_EQ(CountListEntries(&_ApplicationBase.states), states) << s.why;
            continue;
        }
        ASSERT_EQ(opened.size(), 1u) << s.why;
        EXPECT_EQ(opened[0], s.instance) << s.why;
        // LoadApplication writes the identifier it chose back into the record, replacing the 0
        // that asked for one.
        EXPECT_EQ(record.id, s.resultid) << s.why;
        EXPECT_TRUE(Logged(std::string("Starting application ") + s.instance + " [" + std::to_string(s.resultid) + "]"))
            << s.why;
        EXPECT_TRUE(Logged(std::string("Application ") + s.instance + " [" + std::to_string(s.resultid) +
                           "] Allocated "))
            << s.why;
        // The pointer is cleared on return, so an open function that needs the name later has to
        // copy it during the call.
        EXPECT_EQ(record.instancename, nullptr) << s.why << ": the text lived for the call only";
        if (s.window) {
            ASSERT_NE(record.state, nullptr) << s.why;
            EXPECT_EQ(record.state->window, w) << s.why;
            EXPECT_EQ(record.state->flags, 2u) << s.why;
            EXPECT_STREQ(record.state->node.name, record.name) << s.why;
            EXPECT_EQ(record.parameter, s.name[0] == 'B' ? nullptr : &marker) << s.why;
        } else {
            // The pointer is reset when the state is freed, so the caller is not left holding a
            // dangling one.
            EXPECT_EQ(record.state, nullptr) << s.why << ": the state was freed";
            EXPECT_EQ(CountListEntries(&_ApplicationBase.states), states) << s.why;
        }
    }
    EXPECT_NE(FindAppWindow("finder"), nullptr) << "found by application name";
    EXPECT_EQ(FindAppWindow("Finder1"), nullptr) << "not by instance name";
    // The marker is not a resource to release.
    reinterpret_cast<T_REGISTERED_APPLICATION *>(FindNode(_ApplicationBase.registered.head, "Finder"))->resource =
        nullptr;
}

TEST_F(Registry, The256thInstanceGetsIdentifierZero)
{
    T_APPLICATION_DEF *def = AddApplication("Many", nullptr, "");
    T_APPLICATION_DEF *other = AddApplication("Other", nullptr, "");
    // Puts a state with a chosen identifier straight into the module's list. No open function is
    // needed this way, and a state can be given 0 to stand for one still waiting for its number.
    auto add = [](T_APPLICATION_DEF *d, uint32_t id) {
        auto *s = reinterpret_cast<APPLICATION_STATE *>(
            NewTail(&_ApplicationBase.states, sizeof(APPLICATION_STATE), d->node.name));
        s->definition = d;
        s->id = id;
        InitList(&s->recentfiles, "Recent Files", nullptr, 0);
        InitList(&s->commands, "Application Commands", nullptr, 0);
        return s;
    };
    // Gives the second definition an instance numbered 1, which the last check needs.
    add(other, 1);
    for (uint32_t id = 1; id <= 255; ++id) {
        add(def, id);
    }
    APPLICATION_STATE *fresh = add(def, 0);
    // The numbers 1 to 255 are taken by states of this definition, so the search finds none free
    // and returns 0. The new state is already in the list at this point, with 0 as its identifier.
    EXPECT_EQ(NewApplicationId(&_ApplicationBase.states, fresh), 0u);
    APPLICATION_STATE *second = add(other, 0);
    // Only the instance numbered 1 belongs to this definition, so 2 is free for it although the
    // other definition has used 2 as well.
    EXPECT_EQ(NewApplicationId(&_ApplicationBase.states, second), 2u) << "identifiers count per definition";
}

}  // namespace
