#pragma once
// STAND-IN: the game's scene factory as the level objects meet it: whether it takes a model
// file as one of its special models, and its per-load option flag. This stand-in takes every
// model as special unless a test says otherwise, and keeps the flag as set. The game's factory
// (its special models and what the option changes) replaces this file and its source.
#include <atomic>
#include <string>
#include <vector>

class CGameFactory {
public:
    static CGameFactory* GetInstance();

    bool IsSpecialModel(const std::string& file) const;
    // Objects may be loaded on workers: the flag is atomic.
    void SetLoadOption(bool on) { loadOption.store(on, std::memory_order_relaxed); }
    bool GetLoadOption() const { return loadOption.load(std::memory_order_relaxed); }

    // Tests: files the factory does not take as special.
    std::vector<std::string> ordinaryModels;
    std::atomic<bool> loadOption{false};
};
