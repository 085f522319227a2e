/*
 * Keeps named shader parameters in a table and all their values in one growing byte block, where
 * each descriptor's Index marks the start of its run of elements. addParameter appends a run under
 * the write lock. Setters and getters resolve an id through checkElement and elementAddress under
 * the read lock, which is enough to keep the block from moving. Numbers sit in the block itself,
 * while textures, lights and matrices are held there as pointers, with null as the empty state.
 * Old references are released after the lock is given up. SValueReader holds the read lock for its
 * whole life, so that a series of reads sees one unmoved block.
 */
#include "quarra/video/CGlobalMaterialParameterManager.h"

#include "quarra/core/Color.h"
#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CLight.h"
#include "quarra/video/ITexture.h"

#include "kzf/memory/Memory.h"

#include <cstring>
#include <vector>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/CGlobalMaterialParameterManager.cpp";

// Elements follow one another without padding, so handles may sit unaligned.
template <class T>
T* loadHandle(const uint8_t* slot) {
    T* handle;
    std::memcpy(&handle, slot, sizeof handle);
    return handle;
}

void storeHandle(uint8_t* slot, const void* handle) {
    std::memcpy(slot, &handle, sizeof handle);
}

// Stands in for ids without a descriptor, so that def can return a reference in every case. Being
// a function static, it outlives each call that hands it out.
const SShaderParameterDef& emptyDef() {
    static const SShaderParameterDef def;
    return def;
}

// Value types a value block can hold; the others (255 among them) have no element size.
bool isKnownValueType(uint32_t valueType) {
    return getShaderParameterValueTypeSize(valueType) != 0;
}

// Selects the types whose element is the value itself, so that a byte copy is a complete set or
// get. Matrices, lights and samplers are left out because their slots hold pointers with ownership
// attached, which a raw copy would overwrite without releasing.
bool isPlainValueType(uint32_t valueType) {
    return isKnownValueType(valueType) && valueType != ESPVT_FLOAT4X4 && valueType != ESPVT_LIGHT &&
           !isSamplerValueType(valueType);
}

} // namespace

// --- life ------------------------------------------------------------------------------------

CGlobalMaterialParameterManager::CGlobalMaterialParameterManager(IVideoDriver* driver) : Driver(driver) {}

CGlobalMaterialParameterManager::~CGlobalMaterialParameterManager() {
    // The nodes are keyed by the descriptors' name texts, so the table goes before them.
    std::vector<SShaderParameterDef*> defs;
    // Ids run up to the size of the entry vector, and an id without an object yields null and is
    // skipped. The pointers are gathered first because clearing the table loses the way to reach
    // them.
    for (size_t id = 0; id < Names.getEntryVectorSize(); ++id)
        if (SShaderParameterDef* d = Names.getObject(uint16_t(id))) defs.push_back(d);
    Names.clear();
    for (SShaderParameterDef* d : defs) delete d;
    MemFree(Values);
}

// --- registration ------------------------------------------------------------------------------

bool CGlobalMaterialParameterManager::reserve(size_t bytes) {
    // Must run under the write lock, as it may replace the block that readers address. On success
    // the new bytes are the last ones in use, which is how addParameter derives the run's start.
    // On failure nothing has changed.
    const size_t used = ValuesUsed + bytes;
    if (used <= ValuesCapacity) {
        ValuesUsed = used;
        return true;
    }
    // Capacity doubles from its present value, or from 1 for an empty block. With 12 bytes used
    // and 64 more wanted, a capacity of 16 grows through 32 and 64 to 128, so many small additions
    // cause few copies.
    size_t capacity = ValuesCapacity ? ValuesCapacity : 1;
    while (capacity < used) capacity *= 2;
    auto* block = static_cast<uint8_t*>(MemAllocTagged(capacity, kTag));
    if (!block) return false;
    if (ValuesUsed) std::memcpy(block, Values, ValuesUsed);
    // Zero bytes are zero numbers and null handles (identity matrices).
    std::memset(block + ValuesUsed, 0, capacity - ValuesUsed);
    // The old block is freed only after its bytes have been copied, so a failed allocation leaves
    // all the values intact. Addresses taken from the old block are dead from here on.
    MemFree(Values);
    Values = block;
    ValuesCapacity = capacity;
    ValuesUsed = used;
    return true;
}

// Returns the existing id when the name is already known, with a warning and without comparing
// type, value type or array size. A caller that relies on these must check the descriptor.
// INVALID_ID is returned for a bad argument or a failed registration.
uint16_t CGlobalMaterialParameterManager::addParameter(const char* name, uint16_t type, uint8_t valueType,
                                                       uint16_t arraySize, uint8_t subId) {
    if (!name || !*name) {
        printLogWithHint("addParameter", "invalid parameter name", ELL_ERROR);
        return INVALID_ID;
    }
    // This first look-up needs only the read lock and settles the common case of a known name
    // before anything is allocated. Its answer can be outdated by the time the write lock is
    // taken, hence the second look-up below.
    uint16_t existing;
    {
        kzf::ReadLockGuard guard(Lock);
        existing = Names.getID(name);
    }
    if (existing != INVALID_ID) {
        printLogWithHint("Global parameter exists already", name, ELL_WARNING);
        return existing;
    }
    if (type == ESPT_UNKNOWN) {
        printLogWithHint(name, "unknown parameter type", ELL_ERROR);
        return INVALID_ID;
    }
    if (!isKnownValueType(valueType)) {
        printLogWithHint(name, "unknown parameter value type", ELL_ERROR);
        return INVALID_ID;
    }
    if (arraySize == 0) {
        printLogWithHint(name, "null array size", ELL_ERROR);
        return INVALID_ID;
    }

    // Created before the write lock to keep the locked part short. Index starts at -1 and gets its
    // real value only once the bytes have been reserved.
    auto* def = new SShaderParameterDef(name, type, valueType, arraySize, -1, subId);
    uint16_t id;
    bool raced = false;
    {
        kzf::WriteLockGuard guard(Lock);
        // Another thread may have added the name between the look-up and here.
        id = Names.getID(name);
        // The order of the tests matters: a free id is confirmed before reserve is called, so a
        // full table does not use up block space.
        if (id != INVALID_ID) {
            raced = true;
        } else if (Names.getNextFreeID() != INVALID_ID && reserve(size_t(arraySize) * getShaderParameterValueTypeSize(valueType))) {
            // reserve has just moved ValuesUsed past the new run, so stepping back by the run's
            // size gives its start. If 32 bytes were in use and the run takes 48, ValuesUsed is 80
            // and Index becomes 32.
            def->Index = int32_t(ValuesUsed - size_t(arraySize) * getShaderParameterValueTypeSize(valueType));
            // The node's key is the interned text, which lives as long as the descriptor.
            id = Names.add(def->Name.c_str(), def, false, [](SUseCount& slot) { slot.Count.store(1); });
        }
    }
    // The other thread's descriptor won and its id is returned. The one made here never entered
    // the table, so it is deleted here.
    if (raced) {
        delete def;
        printLogWithHint("Global parameter exists already", name, ELL_WARNING);
        return id;
    }
    if (id == INVALID_ID) {
        // Bytes reserved for a parameter that could not be registered stay unused.
        delete def;
        printLogWithHint(name, "could not register global parameter", ELL_ERROR);
    }
    return id;
}

uint16_t CGlobalMaterialParameterManager::getParameterID(const char* name) const {
    kzf::ReadLockGuard guard(Lock);
    return Names.getID(name);
}

// Takes no lock itself, so the caller must hold one. An unknown id gives the shared empty
// descriptor instead of a failure.
const SShaderParameterDef& CGlobalMaterialParameterManager::def(uint16_t id) const {
    const SShaderParameterDef* d = Names.getObject(id);
    return d ? *d : emptyDef();
}

// The reference may be used after the lock is released, because descriptors are deleted only in
// the destructor and growth of the value block does not move them.
const SShaderParameterDef& CGlobalMaterialParameterManager::getParameterDef(uint16_t id) const {
    kzf::ReadLockGuard guard(Lock);
    return def(id);
}

uint32_t CGlobalMaterialParameterManager::getParameterCount() const {
    kzf::ReadLockGuard guard(Lock);
    return Names.getCount();
}

size_t CGlobalMaterialParameterManager::getValueBlockSize() const {
    kzf::ReadLockGuard guard(Lock);
    return ValuesUsed;
}

size_t CGlobalMaterialParameterManager::getValueBlockCapacity() const {
    kzf::ReadLockGuard guard(Lock);
    return ValuesCapacity;
}

void CGlobalMaterialParameterManager::grabParameter(uint16_t id) {
    Table::SNode* node;
    {
        kzf::ReadLockGuard guard(Lock);
        node = Names.getNode(id);
    }
    // Nodes are never removed, so the count can change after the lock.
    if (node) node->Extra.Count.fetch_add(1);
}

// Lowers the count but stops at zero, and reaching zero neither removes the parameter nor touches
// its values.
void CGlobalMaterialParameterManager::dropParameter(uint16_t id) {
    Table::SNode* node;
    {
        kzf::ReadLockGuard guard(Lock);
        node = Names.getNode(id);
    }
    if (!node) return;
    uint32_t count = node->Extra.Count.load();
    // A failed exchange reloads count, so the loop tries again with the current number and ends
    // once that is zero. A plain subtraction could wrap from 0 to 4294967295 when drops outnumber
    // grabs.
    while (count && !node->Extra.Count.compare_exchange_weak(count, count - 1)) {
    }
}

uint32_t CGlobalMaterialParameterManager::getUseCount(uint16_t id) const {
    kzf::ReadLockGuard guard(Lock);
    const Table::SNode* node = Names.getNode(id);
    return node ? node->Extra.Count.load() : 0;
}

// --- values ------------------------------------------------------------------------------------

const SShaderParameterDef* CGlobalMaterialParameterManager::checkElement(uint16_t id, uint16_t element) const {
    const SShaderParameterDef* d = Names.getObject(id);
    return d && element < d->ArraySize ? d : nullptr;
}

// Does no checking, so the element must have passed checkElement. With Index 32 and elements of 16
// bytes, element 3 starts at byte 80. The address holds only while the lock is held, since reserve
// may move the block.
uint8_t* CGlobalMaterialParameterManager::elementAddress(const SShaderParameterDef& d, uint16_t element) const {
    return Values + d.Index + size_t(element) * getShaderParameterValueTypeSize(d.ValueType);
}

// Moves pointers only and changes no reference count. The caller grabs the new object beforehand
// and takes over the slot's claim on the returned one, which may be null.
void* CGlobalMaterialParameterManager::exchangeHandle(uint8_t* slot, void* handle) {
    void* old = loadHandle<void>(slot);
    storeHandle(slot, handle);
    return old;
}

// The value type must match the descriptor exactly, since it also decides how many bytes are read
// from value. A mismatch returns false and leaves the slot unchanged.
bool CGlobalMaterialParameterManager::setPlain(uint16_t id, uint16_t element, uint8_t valueType, const void* value) {
    if (!value) return false;
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || d->ValueType != valueType) return false;
    std::memcpy(elementAddress(*d, element), value, getShaderParameterValueTypeSize(valueType));
    return true;
}

bool CGlobalMaterialParameterManager::setParameterFloat(uint16_t id, uint16_t element, float value) {
    return setPlain(id, element, ESPVT_FLOAT, &value);
}

// The components go into a plain array first, so the stored element is tightly packed whatever the
// layout of the vector class. The float3, float4 and colorf setters do the same.
bool CGlobalMaterialParameterManager::setParameterFloat2(uint16_t id, uint16_t element, const vector2d& value) {
    const float v[2] = {value.X, value.Y};
    return setPlain(id, element, ESPVT_FLOAT2, v);
}

bool CGlobalMaterialParameterManager::setParameterFloat3(uint16_t id, uint16_t element, const vector3d& value) {
    const float v[3] = {value.X, value.Y, value.Z};
    return setPlain(id, element, ESPVT_FLOAT3, v);
}

bool CGlobalMaterialParameterManager::setParameterFloat4(uint16_t id, uint16_t element, const vector4d& value) {
    const float v[4] = {value.X, value.Y, value.Z, value.W};
    return setPlain(id, element, ESPVT_FLOAT4, v);
}

// The stored form is the 32-bit word from toWord, not the color object, so getParameterValue hands
// back that word too.
bool CGlobalMaterialParameterManager::setParameterColor(uint16_t id, uint16_t element, const color& value) {
    const uint32_t word = value.toWord();
    return setPlain(id, element, ESPVT_COLOR, &word);
}

bool CGlobalMaterialParameterManager::setParameterColorf(uint16_t id, uint16_t element, const colorf& value) {
    const float v[4] = {value.R, value.G, value.B, value.A};
    return setPlain(id, element, ESPVT_COLORF, v);
}

// An identity matrix is stored as a null pointer and takes no pool entry; getParameterMatrix turns
// the null back into an identity. An existing entry is reused for later non-identity values.
bool CGlobalMaterialParameterManager::setParameterMatrix(uint16_t id, uint16_t element, const matrix4& matrix) {
    matrix4* freed = nullptr;
    {
        kzf::ReadLockGuard guard(Lock);
        const SShaderParameterDef* d = checkElement(id, element);
        if (!d || d->ValueType != ESPVT_FLOAT4X4) return false;
        uint8_t* slot = elementAddress(*d, element);
        matrix4* entry = loadHandle<matrix4>(slot);
        if (matrix.getDefinitelyIdentityMatrix()) {
            freed = entry;
            storeHandle(slot, nullptr);
        } else {
            if (!entry) {
                entry = allocPooledMatrix();
                if (!entry) return false;
                storeHandle(slot, entry);
            }
            *entry = matrix4(matrix.pointer());
        }
    }
    // The entry was unhooked from its slot under the lock, so it goes back to the pool after the
    // lock is released. The pointer is null when no entry was given up.
    freePooledMatrix(freed);
    return true;
}

// A null texture empties the slot. Any other must fit the parameter's sampler type, and this is
// tested before the grab so that a refusal leaves the reference count alone.
bool CGlobalMaterialParameterManager::setParameterTexture(uint16_t id, uint16_t element, ITexture* texture) {
    ITexture* old;
    {
        kzf::ReadLockGuard guard(Lock);
        const SShaderParameterDef* d = checkElement(id, element);
        if (!d || !isSamplerValueType(d->ValueType)) return false;
        if (texture && !doesTextureFitValueType(texture->getType(), d->ValueType)) return false;
        // The new reference is taken before the old one is dropped. Setting the texture that is
        // already there then goes from one reference to two and back, and never passes through
        // zero.
        if (texture) texture->grab();
        old = static_cast<ITexture*>(exchangeHandle(elementAddress(*d, element), texture));
    }
    // Released after the lock: the last release of a texture reaches its manager.
    if (old) old->drop();
    return true;
}

bool CGlobalMaterialParameterManager::setParameterLight(uint16_t id, uint16_t element, CLight* light) {
    CLight* old;
    {
        kzf::ReadLockGuard guard(Lock);
        const SShaderParameterDef* d = checkElement(id, element);
        if (!d || d->ValueType != ESPVT_LIGHT) return false;
        // As with textures, the grab comes first so that setting the same light again cannot
        // release it in between. Null empties the slot.
        if (light) light->grab();
        old = static_cast<CLight*>(exchangeHandle(elementAddress(*d, element), light));
    }
    if (old) old->drop();
    return true;
}

// What value points to depends on valueType: for samplers and lights it is the address of a
// pointer, for matrices a matrix4, and for the rest the element's stored bytes. A wrong pairing is
// not detected here.
bool CGlobalMaterialParameterManager::setParameter(uint16_t id, uint16_t element, uint8_t valueType,
                                                   const void* value) {
    if (!value) return false;
    // A texture need only fit the parameter's sampler type, whichever sampler type was given.
    if (isSamplerValueType(valueType)) return setParameterTexture(id, element, *static_cast<ITexture* const*>(value));
    switch (valueType) {
    case ESPVT_LIGHT: return setParameterLight(id, element, *static_cast<CLight* const*>(value));
    case ESPVT_FLOAT4X4: return setParameterMatrix(id, element, *static_cast<const matrix4*>(value));
    // These types are refused by this entry point even where they have an element size. The
    // default branch then lets through only plain types, so an unknown type number also returns
    // false.
    case ESPVT_UBYTE:
    case ESPVT_FLOAT2X2:
    case ESPVT_FLOAT3X3: return false;
    default: return isPlainValueType(valueType) && setPlain(id, element, valueType, value);
    }
}

// Does no conversion: setPlain refuses a parameter whose type is not ESPVT_FLOAT3.
bool CGlobalMaterialParameterManager::setParameterCvtVector3(uint16_t id, uint16_t element, const vector3d& value) {
    return setParameterFloat3(id, element, value);
}

// Unlike setParameterColor, the parameter may have another type, provided
// isShaderParameterValueAccepted allows a color for it. The result is written straight into the
// slot, so the read lock stays held through the conversion.
bool CGlobalMaterialParameterManager::setParameterCvtColor(uint16_t id, uint16_t element, const color& value) {
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || !isShaderParameterValueAccepted(d->ValueType, ESPVT_COLOR)) return false;
    return convertShaderParameterValue(d->ValueType, elementAddress(*d, element), ESPVT_COLOR, &value);
}

bool CGlobalMaterialParameterManager::setParameterCvtColorf(uint16_t id, uint16_t element, const colorf& value) {
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || !isShaderParameterValueAccepted(d->ValueType, ESPVT_COLORF)) return false;
    const float v[4] = {value.R, value.G, value.B, value.A};
    return convertShaderParameterValue(d->ValueType, elementAddress(*d, element), ESPVT_COLORF, v);
}

bool CGlobalMaterialParameterManager::getParameterTexture(uint16_t id, uint16_t element,
                                                          RefPtr<ITexture>& out) const {
    RefPtr<ITexture> texture;
    {
        kzf::ReadLockGuard guard(Lock);
        const SShaderParameterDef* d = checkElement(id, element);
        if (!d || !isSamplerValueType(d->ValueType)) return false;
        // The RefPtr is filled while the lock is held, before another call can swap the texture
        // out and drop it. An empty slot still counts as success and gives a null reference.
        texture = loadHandle<ITexture>(elementAddress(*d, element));
    }
    // The previous output reference goes outside the lock.
    out = std::move(texture);
    return true;
}

// No reference is taken for the caller. The pointer is backed by the slot's own reference, which
// ends when the light is replaced or cleared. Null can mean a bad id, a wrong type or an empty
// slot.
CLight* CGlobalMaterialParameterManager::getParameterLight(uint16_t id, uint16_t element) const {
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || d->ValueType != ESPVT_LIGHT) return nullptr;
    return loadHandle<CLight>(elementAddress(*d, element));
}

bool CGlobalMaterialParameterManager::getParameterMatrix(uint16_t id, uint16_t element, matrix4& out) const {
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || d->ValueType != ESPVT_FLOAT4X4) return false;
    const matrix4* entry = loadHandle<matrix4>(elementAddress(*d, element));
    out = entry ? *entry : matrix4();
    return true;
}

// Copies the stored bytes, so out must have room for a full element of valueType. Pointer types
// are refused, as their raw bytes would hand out an object without a reference.
bool CGlobalMaterialParameterManager::getParameterValue(uint16_t id, uint16_t element, uint8_t valueType,
                                                        void* out) const {
    if (!out || !isPlainValueType(valueType)) return false;
    kzf::ReadLockGuard guard(Lock);
    const SShaderParameterDef* d = checkElement(id, element);
    if (!d || d->ValueType != valueType) return false;
    std::memcpy(out, elementAddress(*d, element), getShaderParameterValueTypeSize(valueType));
    return true;
}

// --- clearing ----------------------------------------------------------------------------------

void CGlobalMaterialParameterManager::clearValues(uint16_t id) {
    // Old pointers are collected here by kind under the lock and released after it, because
    // dropping a texture may call into its manager.
    std::vector<ITexture*> textures;
    std::vector<CLight*> lights;
    std::vector<matrix4*> matrices;
    {
        kzf::ReadLockGuard guard(Lock);
        const SShaderParameterDef* d = Names.getObject(id);
        if (!d) return;
        const uint32_t valueType = d->ValueType;
        // Plain values are not reset: only slots that hold pointers are emptied. A cleared matrix
        // reads as identity again.
        if (valueType != ESPVT_FLOAT4X4 && valueType != ESPVT_LIGHT && !isSamplerValueType(valueType)) return;
        for (uint16_t e = 0; e < d->ArraySize; ++e) {
            void* old = exchangeHandle(elementAddress(*d, e), nullptr);
            if (!old) continue;
            if (valueType == ESPVT_FLOAT4X4) matrices.push_back(static_cast<matrix4*>(old));
            else if (valueType == ESPVT_LIGHT) lights.push_back(static_cast<CLight*>(old));
            else textures.push_back(static_cast<ITexture*>(old));
        }
    }
    for (ITexture* t : textures) t->drop();
    for (CLight* l : lights) l->drop();
    for (matrix4* m : matrices) freePooledMatrix(m);
}

void CGlobalMaterialParameterManager::clearAllValues() {
    std::vector<uint16_t> ids;
    {
        // The ids are copied out because clearValues takes the lock itself for each one. The whole
        // is therefore not one step: parameters can be set or added by other threads between two
        // ids.
        kzf::ReadLockGuard guard(Lock);
        ids = Names.getIDsInNameOrder();
    }
    for (uint16_t id : ids) clearValues(id);
}

// --- reading for a commit ----------------------------------------------------------------------

CGlobalMaterialParameterManager::SValueReader::SValueReader(const CGlobalMaterialParameterManager& manager)
    : Manager(manager) {
    // Stays locked until the destructor runs. A thread that holds a reader must not call
    // addParameter, whose write lock would wait for that very reader.
    Manager.Lock.ReadLock();
}

CGlobalMaterialParameterManager::SValueReader::~SValueReader() {
    Manager.Lock.ReadUnlock();
}

// Gives the stored form, so matrix, light and sampler elements are pointers that may be null, and
// the address may be unaligned. It must not be used after the reader is gone. Null means a bad id
// or element.
const uint8_t* CGlobalMaterialParameterManager::SValueReader::getElement(uint16_t id, uint16_t element) const {
    const SShaderParameterDef* d = Manager.checkElement(id, element);
    return d ? Manager.elementAddress(*d, element) : nullptr;
}

} // namespace quarra
