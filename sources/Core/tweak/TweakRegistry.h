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

class TweakRegistry {
public:
    using Creator = quarra::Tweakable* (*)(void* context);
    static constexpr int32_t kMaxEntries = 64;

    // Appends an entry. Beyond the table's 64 entries the page is refused (logged): false.
    static bool Register(const char* name, Creator make);
    // Makes every registered page, in registration order, with the context (the engine
    // device); an entry that already has its page keeps it.
    static void CreateAll(void* context);
    // Deletes every page made and clears the slots; the registrations stay.
    static void DestroyAll();

    static int32_t GetCount();
    // The page made for a registered name, or null.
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
