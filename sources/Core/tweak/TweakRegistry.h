#pragma once
// The game's tweak pages are not made where they are declared: each source file that defines
// one registers the page's name and creator here from its static initialiser, the in-game state
// creates them all at once when it has set up the world, and the application destroys them at
// shutdown.
#include <cstdint>
#include <string>

namespace quarra {
class Tweakable;
}

// A fixed table of page registrations (the program has one, TweakRegistry's).
class TweakTable {
public:
    using Creator = quarra::Tweakable* (*)(void* context);
    static constexpr int32_t kMaxEntries = 64;

    constexpr TweakTable() = default;

    // Appends an entry. Beyond the table's 64 entries the page is refused (logged): false.
    bool Register(const char* name, Creator make);
    // Makes every registered page, in registration order, with the context (the engine
    // device); an entry that already has its page keeps it.
    void CreateAll(void* context);
    // Deletes every page made and clears the slots; the registrations stay.
    void DestroyAll();
    int32_t GetCount() const { return count_; }
    // The name registered at the index (null outside the table).
    // (The bound is checked against the array too: GCC cannot see that count_ never passes it.)
    const char* GetName(int32_t index) const {
        return index >= 0 && index < count_ && index < kMaxEntries ? entries_[index].name : nullptr;
    }
    // The page made for a registered name, or null.
    quarra::Tweakable* GetPage(const char* name) const;

private:
    struct Entry {
        const char* name = nullptr;
        Creator make = nullptr;
        quarra::Tweakable* page = nullptr;
    };
    Entry entries_[kMaxEntries] = {};
    int32_t count_ = 0;
};

class TweakRegistry {
public:
    using Creator = TweakTable::Creator;
    static constexpr int32_t kMaxEntries = TweakTable::kMaxEntries;

    // The program's table: see TweakTable.
    static bool Register(const char* name, Creator make);
    static void CreateAll(void* context);
    static void DestroyAll();
    static int32_t GetCount();
    static quarra::Tweakable* GetPage(const char* name);

    // A value that every CreateAll gives the variable of that page once the pages are made, as
    // the debugger's client would type it (the command line's --tweak). A page or variable
    // that is not there, or a value the variable refuses, is logged and left.
    static void SetOnCreation(const std::string& page, const std::string& name, const std::string& value);
    // Forgets those values.
    static void ClearOnCreation();
    // The values given for a page its owner makes itself, outside the registry (the zones'
    // and the post effects' pages come with their objects): set and logged as CreateAll does.
    static void ApplyOnCreation(quarra::Tweakable& page);
};
