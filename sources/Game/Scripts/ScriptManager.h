#pragma once
// STAND-IN: the script manager and scripts as far as the application shell runs them: a
// story script looked up by name, started and run for one frame. Compiled scripts, their
// commands and the story's frame come with the script manager itself, which replaces this
// file (Game/Scripts/Script and Game/Scripts/ScriptManager).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Script {
public:
    Script(std::string name, int category) : name_(std::move(name)), category_(category) {}

    const std::string& GetName() const { return name_; }
    int GetCategory() const { return category_; }
    // Marks the script running for the player's current character.
    void Start();
    // Runs the script for one frame (elapsed milliseconds; 0 right after Start).
    void Update(int elapsed);
    bool IsRunning() const;
    int32_t StartCount() const;
    int32_t UpdateCount() const;

private:
    std::string name_;
    int category_;
    mutable std::mutex mutex_;
    bool running_ = false;
    int32_t starts_ = 0;
    int32_t updates_ = 0;
};

class ScriptManager {
public:
    static constexpr int kStoryScripts = 0;

    static ScriptManager* GetInstance();

    // The first script of the category with exactly this name; null when none.
    Script* GetScriptByName(const char* name, int category);
    // Adds a script (what loading the script files does); the manager owns it.
    Script* AddScript(const char* name, int category);
    // Forgets every script.
    void Clear();

    // Whether a script holds the player (cut-scenes, forced walks); gameplay is then not
    // interactive.
    bool HoldsPlayer() const;
    void SetHoldsPlayer(bool held);

private:
    ScriptManager() = default;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Script>> scripts_;
    bool holdsPlayer_ = false;
};
