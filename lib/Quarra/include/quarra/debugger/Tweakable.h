#pragma once
// STAND-IN: the least of the debugger's tweak pages: a named page of named int, float, bool and
// string variables (an int whose range text lists "value=label;" pairs is shown as a choice; a
// string holding "{button}" is shown as a push button, its press reported as a change) that the
// debugger client can read and change. No debugger connects yet, so nothing calls the change
// and send paths except the engine's and the game's own users. The remote debugger replaces
// this file and its source.
#include "quarra/core/EngineString.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IWriteFile;

class Tweakable {
public:
    // Variable kinds, as the debugger numbers them.
    enum EKind : int32_t { EK_NONE = 0, EK_INT = 1, EK_FLOAT = 2, EK_STRING = 3, EK_BOOL = 4 };
    // The text of a string variable that the client shows as a push button.
    static constexpr const char* kButtonText = "{button}";

    // Registers the page under its name.
    explicit Tweakable(const char* name);
    // Unregisters it.
    virtual ~Tweakable();
    Tweakable(const Tweakable&) = delete;
    Tweakable& operator=(const Tweakable&) = delete;

    const EngineString& getName() const { return Name; }

    // Bind a variable that lives at the pointer. Binding a known name again rebinds it (new
    // kind and pointer, range and description cleared) and keeps its place in the page.
    void AddInt(const char* name, int32_t* value);
    void AddFloat(const char* name, float* value);
    void AddBool(const char* name, bool* value);
    void AddString(const char* name, EngineString* value);
    // A push button: the string variable is bound to the holder, which is set to "{button}"
    // (several buttons of a page may share one holder).
    void AddButton(const char* name, EngineString* holder);
    // Sets a registered variable's range and description; false when it is not registered.
    bool SetRangeAndDesc(const char* name, const char* range, const char* description);
    // The game changed bound variables itself: the page's values go to the debugger.
    void NotifyChanged();
    int32_t getNotifyCount() const { return NotifyCount; }

    // The client changed a variable: writes it (when the kind matches) and tells the page.
    // False for unknown names and other kinds.
    bool setBool(const char* name, bool value);
    bool setInt(const char* name, int32_t value);
    bool setFloat(const char* name, float value);
    bool setString(const char* name, const char* value);
    // The client pressed a button: its change notice, the holder left at "{button}". False for
    // names that are not buttons.
    bool press(const char* name);
    // The client's text, converted by the variable's kind (a decimal integer, a real number,
    // "true" for true, a string as it is; any text presses a button), then as the typed setters.
    // False for unknown names.
    bool setValue(const char* name, const char* text);
    // The current value, or 0 / false for unknown names and other kinds.
    bool getBool(const char* name) const;
    int32_t getInt(const char* name) const;
    float getFloat(const char* name) const;
    // Null for unknown names and other kinds.
    const char* getString(const char* name) const;
    bool isButton(const char* name) const;
    EKind getKind(const char* name) const;
    // The address a variable is bound to (null for unknown names).
    const void* getBinding(const char* name) const;
    void* GetVar(const char* name) { return const_cast<void*>(getBinding(name)); }
    const char* getDescription(const char* name) const;
    const char* getRange(const char* name) const;
    // The variable names in the order they were first bound.
    std::vector<EngineString> getVariableNames() const;

    // Writes "name=value" lines of the current values for the client (nothing without a
    // stream): ints as decimals, floats with six decimals, bools as 0 or 1, strings as they are
    // (a line break in one ends its value there).
    virtual void sendValues(IWriteFile* stream);

    // The page registered under a name, or null.
    static Tweakable* find(const char* name);

protected:
    // A variable was changed by the client.
    virtual void onValueChanged(const char* name) { (void)name; }

private:
    struct Variable {
        EngineString name;
        EKind kind;
        void* value;
        EngineString range;
        EngineString description;
    };
    const Variable* findVariable(const char* name) const;
    void bind(const char* name, EKind kind, void* value);
    const Variable* findVariable(const char* name, EKind kind) const;

    EngineString Name;
    std::vector<Variable> Variables;
    int32_t NotifyCount = 0;
};

} // namespace quarra
