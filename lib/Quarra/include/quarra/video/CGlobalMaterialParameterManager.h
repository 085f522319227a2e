#pragma once
// Shader parameters that belong to no material: dynamic lights, the scene's ambient light, fog,
// the frame-buffer textures and whatever the game or the scene files declare as global. Each
// has a name, a 16-bit id and its values in one byte block, so that the driver commits a global
// binding with one address computation. Parameters are never removed: ids stay valid and dense.
//
// Values are stored as value blocks store them: plain bytes for numbers and colours, a counted
// texture reference per sampler element, a counted light per light element, a pooled matrix
// handle per float4x4 element (null is the identity).
//
// Locking. Loader threads add parameters while the frame thread looks them up, sets them and
// reads them for a commit; adding may move the value block and the entry vector. So adding holds
// the manager's lock exclusively and every other operation holds it shared. A pass commit takes
// one SValueReader for all of its global bindings rather than one hold per element. Descriptors
// never move once added, so the reference getParameterDef returns stays valid for the manager's
// life. Two threads setting the same element at once still race: setters belong to the frame
// thread.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CNamedIDTable.h"
#include "quarra/video/SShaderParameterDef.h"

#include "kzf/thread/ReadWriteLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

class CLight;
class ITexture;
class IVideoDriver;
class matrix4;
struct color;
struct colorf;
template <class T>
struct TVector2;
template <class T>
struct TVector3;
template <class T>
struct TVector4;

class CGlobalMaterialParameterManager {
public:
    static constexpr uint16_t INVALID_ID = 0xFFFF;

    explicit CGlobalMaterialParameterManager(IVideoDriver* driver);
    // Frees the value block and the names. Texture, light and matrix references are not
    // released here: the owner calls clearAllValues first, while the managers those objects
    // report to still exist.
    ~CGlobalMaterialParameterManager();
    CGlobalMaterialParameterManager(const CGlobalMaterialParameterManager&) = delete;
    CGlobalMaterialParameterManager& operator=(const CGlobalMaterialParameterManager&) = delete;

    // Registers a parameter with one use and zeroed values (null handles) at the lowest free id.
    // A taken name logs "Global parameter exists already" and gives the existing id, unchanged;
    // a null or empty name, type 255, an unknown value type or array size 0 logs and gives
    // INVALID_ID.
    uint16_t addParameter(const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize, uint8_t subId);
    // INVALID_ID when absent.
    uint16_t getParameterID(const char* name) const;
    // The descriptor (Index is the byte offset of element 0 in the value block), or the empty
    // descriptor (no name, type and value type 255, array size 0xFFFF, index -1).
    const SShaderParameterDef& getParameterDef(uint16_t id) const;
    uint32_t getParameterCount() const;

    // One use more or less of an existing parameter; a parameter stays when its count drops.
    void grabParameter(uint16_t id);
    void dropParameter(uint16_t id);
    // The driver's names for the same.
    void grab(uint16_t id) { grabParameter(id); }
    void drop(uint16_t id) { dropParameter(id); }
    // 0 for ids without a parameter.
    uint32_t getUseCount(uint16_t id) const;

    // Typed setters: the parameter's value type must be exactly the setter's and the element
    // below its array size; false, with nothing changed, otherwise.
    bool setParameterFloat(uint16_t id, uint16_t element, float value);
    bool setParameterFloat2(uint16_t id, uint16_t element, const TVector2<float>& value);
    bool setParameterFloat3(uint16_t id, uint16_t element, const TVector3<float>& value);
    bool setParameterFloat4(uint16_t id, uint16_t element, const TVector4<float>& value);
    bool setParameterColor(uint16_t id, uint16_t element, const color& value);
    bool setParameterColorf(uint16_t id, uint16_t element, const colorf& value);
    // A matrix flagged as identity returns the element's pool entry and leaves it null; any
    // other is copied into the element's entry (taken from the pool when null).
    bool setParameterMatrix(uint16_t id, uint16_t element, const matrix4& matrix);
    // Null fits any sampler parameter, a texture only the sampler of its kind. The element
    // takes a reference to the new texture and releases the old one.
    bool setParameterTexture(uint16_t id, uint16_t element, ITexture* texture);
    bool setParameterLight(uint16_t id, uint16_t element, CLight* light);
    // Dispatches on `valueType` to the rule of the typed setter; the parameter's value type
    // must equal it, except that a texture need only fit the parameter's sampler type. Samplers
    // take `ITexture* const*`, lights `CLight* const*`, float4x4 `const matrix4*`; int to int4
    // are stored as plain bytes; ubyte, float2x2 and float3x3 are refused.
    bool setParameter(uint16_t id, uint16_t element, uint8_t valueType, const void* value);

    // Converting setters: three floats into a float3 parameter; a colour or four floats into a
    // float4, color or colorf parameter (bytes / 255 into floats, floats * 255 truncated into
    // bytes).
    bool setParameterCvtVector3(uint16_t id, uint16_t element, const TVector3<float>& value);
    bool setParameterCvtColor(uint16_t id, uint16_t element, const color& value);
    bool setParameterCvtColorf(uint16_t id, uint16_t element, const colorf& value);

    // True for a sampler parameter with the element in range; `out` then holds the stored
    // texture (possibly null).
    bool getParameterTexture(uint16_t id, uint16_t element, RefPtr<ITexture>& out) const;
    // The stored light (not counted), or null for anything but a light element.
    CLight* getParameterLight(uint16_t id, uint16_t element) const;
    // A float4x4 element; a null element reads as the identity. False as for the setters.
    bool getParameterMatrix(uint16_t id, uint16_t element, matrix4& out) const;
    // Copies a plain element (not a handle) of exactly the parameter's value type.
    bool getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const;

    // Takes the textures and lights out of a parameter's elements and releases them, and
    // returns its matrix entries to the pool; other values stay.
    void clearValues(uint16_t id);
    // clearValues for every parameter in name order.
    void clearAllValues();

    IVideoDriver* getDriver() const { return Driver; }
    // Bytes of the value block in use and reserved.
    size_t getValueBlockSize() const;
    size_t getValueBlockCapacity() const;

    // Holds the manager's values still for the reads of one commit: adds wait until it goes.
    // While it lives its owner must not call the manager's other operations (a waiting add
    // would keep the second hold out); its own accessors take no lock.
    class SValueReader {
    public:
        explicit SValueReader(const CGlobalMaterialParameterManager& manager);
        ~SValueReader();
        SValueReader(const SValueReader&) = delete;
        SValueReader& operator=(const SValueReader&) = delete;

        const SShaderParameterDef& getParameterDef(uint16_t id) const { return Manager.def(id); }
        // Start of the value block (null while it is empty).
        const uint8_t* getValues() const { return Manager.Values; }
        // The element's bytes, or null for an id without a parameter or an element out of range.
        const uint8_t* getElement(uint16_t id, uint16_t element) const;

    private:
        const CGlobalMaterialParameterManager& Manager;
    };

private:
    // The name table's per-name slot: the use count, changed without the lock.
    struct SUseCount {
        std::atomic<uint32_t> Count{0};
    };
    // Entries point at descriptors of their own so that adds, which may move the entry vector,
    // never move a descriptor.
    struct SEntryTraits {
        static bool isEmpty(const SShaderParameterDef* def) { return def == nullptr; }
        static bool isHeldElsewhere(const SShaderParameterDef*) { return true; }
    };
    using Table = CNamedIDTable<SShaderParameterDef*, SUseCount, SEntryTraits>;

    // Unlocked: callers hold the lock.
    const SShaderParameterDef& def(uint16_t id) const;
    // The descriptor when the element is in range, else null. Unlocked.
    const SShaderParameterDef* checkElement(uint16_t id, uint16_t element) const;
    uint8_t* elementAddress(const SShaderParameterDef& def, uint16_t element) const;
    // Makes room for `bytes` more; false when no memory. Under the exclusive lock.
    bool reserve(size_t bytes);
    // Stores a handle and hands back the one it replaced, for release after the lock.
    static void* exchangeHandle(uint8_t* slot, void* handle);
    bool setPlain(uint16_t id, uint16_t element, uint8_t valueType, const void* value);

    Table Names;
    IVideoDriver* Driver;
    mutable kzf::ReadWriteLock Lock;
    uint8_t* Values = nullptr;
    size_t ValuesUsed = 0;
    size_t ValuesCapacity = 0;
};

} // namespace quarra
