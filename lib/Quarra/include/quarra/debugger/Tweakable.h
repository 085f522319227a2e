#pragma once
// STAND-IN: the least of the debugger's tweak pages: a named page of named bool variables that
// the debugger client can read and change. No debugger connects yet, so nothing calls the
// change and send paths except the engine's own users. The remote debugger replaces this file
// and its source.
#include "quarra/core/EngineString.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IWriteFile;

class Tweakable {
public:
    // Registers the page under its name.
    explicit Tweakable(const char* name);
    // Unregisters it.
    virtual ~Tweakable();
    Tweakable(const Tweakable&) = delete;
    Tweakable& operator=(const Tweakable&) = delete;

    const EngineString& getName() const { return Name; }

    // Registers a bool variable that lives at the pointer.
    void AddBool(const char* name, bool* value);
    // Sets a registered variable's range and description; false when it is not registered.
    bool SetRangeAndDesc(const char* name, const char* range, const char* description);

    // The client changed a variable: writes it and tells the page. False for unknown names.
    bool setBool(const char* name, bool value);
    // The current value, or false for unknown names.
    bool getBool(const char* name) const;
    const char* getDescription(const char* name) const;
    const char* getRange(const char* name) const;

    // Writes "name=0|1" lines of the current values for the client (nothing without a stream).
    virtual void sendValues(IWriteFile* stream);

    // The page registered under a name, or null.
    static Tweakable* find(const char* name);

protected:
    // A variable was changed by the client.
    virtual void onValueChanged(const char* name) { (void)name; }

private:
    struct Variable {
        EngineString name;
        bool* value;
        EngineString range;
        EngineString description;
    };
    const Variable* findVariable(const char* name) const;

    EngineString Name;
    std::vector<Variable> Variables;
};

} // namespace quarra
