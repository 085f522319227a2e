#pragma once
// A function of a few numbers sampled into a float table, named after its inputs: equally named
// generators make equal tables, so the look-up table manager builds one texture per name.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class ILookUpTableGenerator : public IRefCounted {
public:
    ~ILookUpTableGenerator() override = default;

    // Writes `count` samples; the base writes nothing.
    virtual void generate(float* values, uint32_t count) const {
        (void)values;
        (void)count;
    }
    // Rebuilds Name from the inputs; the base builds nothing.
    virtual void makeName() {}

    // The name, rebuilt first when an input changed since it was last made.
    const EngineString& getName() {
        if (NameStale) {
            makeName();
            NameStale = false;
        }
        return Name;
    }
    bool isNameStale() const { return NameStale; }

protected:
    // Subclasses call this whenever an input changes.
    void markNameStale() { NameStale = true; }

    EngineString Name;
    bool NameStale = true;
};

} // namespace quarra
