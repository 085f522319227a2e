#pragma once
// STAND-IN: the least of the debugger's tweak pages: a named page of named int, float, bool and
// string variables (an int whose range text lists "value=label;" pairs is shown as a choice; a
// string holding "{button}" is shown as a push button, its press reported as a change) that the
// debugger client can read and change. No debugger connects yet, so nothing calls the change
// and send paths except the engine's and the game's own users. The remote debugger replaces
// the module side of this file and its source; the page builder (the name map and the group
// tree) is the page's own and stays.
//
// Building a page: the variables go into the current group, which starts as the unnamed root.
// BeginGroup opens a child of the current group and makes it current; EndGroup goes back to
// its parent. A name is listed once, in the group that was current when it was first bound;
// binding it again rebinds it where it stands. Groups are built depth first and never
// reopened: a group's children live by value in a growing list, so the parent links of
// finished groups may dangle and are not used again.
#include "quarra/core/EngineString.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quarra {

class IWriteFile;

class Tweakable {
public:
    // Variable kinds, as the debugger numbers them.
    enum EKind : int32_t { EK_NONE = 0, EK_INT = 1, EK_FLOAT = 2, EK_STRING = 3, EK_BOOL = 4 };
    // The text of a string variable that the client shows as a push button.
    static constexpr const char* kButtonText = "{button}";

    // One bound variable: its kind, the storage it is bound to (not owned), and the range and
    // description texts the client shows (never enforced).
    struct TweakVariable {
        EKind kind = EK_NONE;
        void* value = nullptr;
        EngineString range;
        EngineString description;
    };
    // A node of the page's tree, shown by the client as a tab or folder: the names first bound
    // while it was current, in that order, and its sub-groups in creation order.
    struct TweakGroup {
        EngineString name;
        std::vector<EngineString> variableNames;
        std::vector<TweakGroup> children;
        TweakGroup* parent = nullptr;
    };
    // The longest "column_%d" marker name, terminator included.
    static constexpr size_t kColumnNameSize = 32;

    // Registers the page under its name.
    explicit Tweakable(const char* name);
    // Unregisters it.
    virtual ~Tweakable();
    Tweakable(const Tweakable&) = delete;
    Tweakable& operator=(const Tweakable&) = delete;

    const EngineString& getName() const { return Name; }

    // --- the page builder ---------------------------------------------------------------------
    // Opens a child group of the current one under that name and makes it current.
    void BeginGroup(const char* name);
    // Makes the current group's parent current (nothing at the root).
    void EndGroup();
    // Lists the name in the current group unless the page already knows it.
    void AddVariableName(const char* name);
    // A layout marker: an int variable named "column_<names already in the current group>"
    // that starts a new display column there. Returns the name it took.
    EngineString AddColumn();
    const TweakGroup& getRoot() const { return Root; }
    const TweakGroup& getCurrentGroup() const { return *Current; }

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
    // The variable names in the order they were first bound (the group tree depth first).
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
    using VariableMap = std::map<EngineString, TweakVariable>;
    using Variable = VariableMap::value_type;
    const Variable* findVariable(const char* name) const;
    void bind(const char* name, EKind kind, void* value);
    const Variable* findVariable(const char* name, EKind kind) const;

    EngineString Name;
    // Every bound variable by name, ordered by the bytes of the name.
    VariableMap Variables;
    // The names in the order they were first bound.
    std::vector<EngineString> Order;
    TweakGroup Root;
    TweakGroup* Current = &Root;
    // What the column markers are bound to (the client only reads their names).
    int32_t ColumnValue = 0;
    int32_t NotifyCount = 0;
};

} // namespace quarra
