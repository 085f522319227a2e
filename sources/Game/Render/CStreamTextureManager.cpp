/*
 * Streams high-resolution textures in and out for materials that use them, over low-resolution
 * copies which request reads at once and hands out. markMaterial counts uses and fills the queue
 * and release lists; Update, called again and again, moves their entries on: a load task reads the
 * file, commit puts the result into the materials, and a release puts the low copy back. Lightmaps
 * have four variants, and setLightmapVariant switches between them, with a blend partner linked to
 * each copy. Where locks nest, requestLock_ comes before commitLock_, tableLock_ and usersLock_,
 * and load takes it on a worker, so nobody may wait for a running load while holding it.
 */
#include "Game/Render/CStreamTextureManager.h"

#include "Core/PerformanceProfile.h"
#include "Game/Render/CCustomQuarraFactory.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/task/CCpuTaskQueue.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace quarra;

namespace {

// Both header sizes serve twice: as the smallest file ReadStreamTextureHeader takes, and as the
// offset where the top mip level begins.
constexpr size_t kPvrHeaderSize = 52;
constexpr size_t kDdsHeaderSize = 128;
// The high-resolution copy is never smaller than 16 texels: 2^4.
constexpr int32_t kMinLevelLog2 = 4;
// Set on every streamed copy, low and high. A negative bias makes the sampler choose finer mip
// levels, here two levels finer than it otherwise would.
constexpr float kTexLodBias = -2.0f;

// Puts a little-endian value together byte by byte, so neither the host's byte order nor the
// alignment of data matters. There is no bounds check: the caller has to test the file size
// against the header size first.
uint32_t word(const uint8_t* data, size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
}

// Counts the shifts until v is zero: 1024 takes eleven, so n goes from -1 to 10. Zero gives -1,
// but the header check admits only widths of 1 or more.
int32_t floorLog2(uint32_t v) {
    int32_t n = -1;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Maps the header's type byte to the engine's pixel format number; the alpha flag matters only for
// the types that have two numbers. An unknown type gives 49, which getTextureFromStream refuses.
int32_t pvrFormat(uint32_t type, bool alpha) {
    switch (type) {
    case 0x01: return 8;
    case 0x10: return 7;
    case 0x11: return 9;
    case 0x12: return 14;
    case 0x13: return 5;
    case 0x15: return 10;
    case 0x16: return 0;
    case 0x17: return 4;
    case 0x18: return alpha ? 22 : 21;
    case 0x19: return alpha ? 24 : 23;
    case 0x20: return alpha ? 18 : 17;
    case 0x21:
    case 0x22: return 19;
    case 0x23:
    case 0x24: return 20;
    case 0x36: return 29;
    default: return 49;
    }
}

// code points at four raw bytes of the header without a terminating zero, hence memcmp over
// exactly four. "ATC " includes its space, which keeps it apart from "ATCA" and "ATCI". A code
// outside the table gives 49, as in pvrFormat.
int32_t ddsFormat(const uint8_t* code) {
    static const struct {
        const char* code;
        int32_t format;
    } codes[] = {{"DXT1", 18}, {"DXT2", 19}, {"DXT3", 19}, {"DXT4", 20}, {"DXT5", 20}, {"PTC2", 22},
                 {"PTC4", 24}, {"ETC0", 29}, {"ATC ", 32}, {"ATCA", 33}, {"ATCI", 34}, {"ATI1", 35},
                 {"ATI2", 36}};
    for (const auto& c : codes)
        if (std::memcmp(code, c.code, 4) == 0) return c.format;
    return 49;
}

// A texture file's bytes for the time a texture is read from them, opened through the game file
// system (so the names resolve as every other game file's do: pack folders, "rest.pak", the
// lower-case retry): an archive's file in memory is used where it lies, any other file is read
// whole.
class StreamFileMap {
public:
    // Leaves data() null when there is no file system, the file does not open, it is empty or it
    // reads short, so callers have one test for all of these.
    StreamFileMap(IFileSystem* files, const std::string& path) {
        RefPtr<IReadFile> file = files ? files->createAndOpenFile(path.c_str()) : nullptr;
        const int32_t size = file ? file->getSize() : 0;
        if (size <= 0) return;
        // A memory file's whole content, whatever its read position.
        if (const void* memory = file->isMemoryFile() ? file->getMemory(nullptr) : nullptr) {
            // The reader is held for as long as this object lives, because data_ points into
            // memory that belongs to it.
            file_ = file;
            data_ = static_cast<const uint8_t*>(memory);
            size_ = size_t(size);
            return;
        }
        bytes_.resize(size_t(size));
        // bytes_ already has its full size here, but data_ stays null after a short read, so a
        // partly filled buffer is not taken for the file.
        if (file->readAt(bytes_.data(), uint32_t(size), 0) != size) {
            kzf::Println("CStreamTexture: %s reads short", path.c_str());
            return;
        }
        data_ = bytes_.data();
        size_ = bytes_.size();
    }
    // Not copyable: a copy would have its own bytes_ while its data_ still pointed into the
    // source's.
    StreamFileMap(const StreamFileMap&) = delete;
    StreamFileMap& operator=(const StreamFileMap&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    RefPtr<IReadFile> file_;
    std::vector<uint8_t> bytes_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The name with its last "lightmap" followed by the variant's two digits.
std::string variantName(const std::string& name, int32_t variant) {
    // With variant 2, "city_lightmap_a.pvr" becomes "city_lightmap02_a.pvr": the cut is 8
    // characters after the match, the length of "lightmap". A name without that word comes back
    // unchanged.
    const size_t at = name.rfind("lightmap");
    if (at == std::string::npos) return name;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%2.2d", variant);
    return name.substr(0, at + 8) + digits + name.substr(at + 8);
}

// The variants form a ring of four, so the one before 0 is 3. The result picks the copy a lightmap
// blends with.
int32_t previousVariant(int32_t v) {
    return v == 0 ? 3 : v - 1;
}

} // namespace

// pack selects the header layout: 0 and 1 read one kind, 2 and 3 the other, and any other value
// fails. out can be partly written when the result is false, so it may be used only after true. An
// unknown pixel format does not fail here; it is passed on as 49.
bool ReadStreamTextureHeader(const uint8_t* data, size_t size, int32_t pack, StreamTextureHeader& out) {
    if (!data) return false;
    if (pack == 0 || pack == 1) {
        if (size < kPvrHeaderSize || word(data, 44) != 0x21525650u) return false;
        out.headerSize = kPvrHeaderSize;
        out.height = word(data, 4);
        out.width = word(data, 8);
        // The count of levels below the top one; a count of 32 or more makes no texture, and +1
        // must not wrap to 0 levels.
        const uint32_t below = word(data, 12);
        // 10 levels below the top give 11; 32 or more give 33, which the last check of this
        // function refuses.
        out.fileLevels = below < 32 ? below + 1 : 33;
        const uint32_t flags = word(data, 16);
        out.format = pvrFormat(flags & 0xFF, (flags & 0x8000) != 0);
        out.formatFlags = (flags & 0x200) ? 3 : 0;
    } else if (pack == 2 || pack == 3) {
        if (size < kDdsHeaderSize || std::memcmp(data, "DDS ", 4) != 0) return false;
        out.headerSize = kDdsHeaderSize;
        out.height = word(data, 12);
        out.width = word(data, 16);
        // This layout holds the full number of levels, not the number below the top, and a stored
        // 0 counts as one level.
        out.fileLevels = std::max<uint32_t>(word(data, 28), 1);
        const uint32_t pixelFlags = word(data, 80);
        out.format = (pixelFlags & 0x4) ? ddsFormat(data + 84) : 49;
        out.formatFlags = 0;
    } else {
        return false;
    }
    const uint32_t w = out.width;
    // Only square power-of-two textures from 1 to 8192 pass. w & (w - 1) clears the lowest set
    // bit, so it is zero for 512 but 512 for 768. getTextureFromStream relies on this: it works
    // out the chain from the width alone and shifts by level numbers.
    return w >= 1 && w <= 8192 && (w & (w - 1)) == 0 && out.height == w && out.fileLevels <= 32;
}

// --- the streamed texture -----------------------------------------------------------------------

class CStreamTexture::LoadTask : public CCpuTask {
public:
    // With no workers the consumer mask is 0, which makes start run the load on the calling
    // thread. The texture is held by a plain pointer; its destructor waits for the task, so it
    // outlives the load.
    explicit LoadTask(CStreamTexture* texture)
        : CCpuTask(CCpuTaskHandler::getWorkerCount() > 0 ? getWorkerConsumerMask() : 0), texture_(texture) {}
    void start() override {
        // A queue that refuses the task is no failure: control falls through and the load runs
        // right here, before start returns.
        if (getConsumerMask() != 0 && CCpuTaskQueue::getWorkerQueue().push(this)) return;
        run();
    }
    void run() override {
        // load must come before finish, since a thread waiting on this task goes on to delete the
        // texture or replace the task.
        texture_->load();
        finish();
    }

private:
    CStreamTexture* texture_;
};

CStreamTexture::CStreamTexture(CStreamTextureManager* manager, std::string folder, std::string name, int32_t pack,
                               bool lightmap)
    : manager_(manager), folder_(std::move(folder)), name_(std::move(name)), pack_(pack), lightmap_(lightmap) {
    path_ = folder_ + "/" + name_;
}

CStreamTexture::~CStreamTexture() {
    // The wait comes first because a running load writes to this object's members and links the
    // very copies that are unlinked next.
    if (task_) task_->wait(0);
    unlinkPartners();
}

// The low copy is paired with the low copy of the variant before its own, the high copy with
// blendPartner_. Call it again after changing lowRes_, highRes_, lowVariant_ or blendPartner_, or
// the textures keep their old links. Null copies are skipped, and a null partner clears the link.
void CStreamTexture::linkPartners() {
    if (!lightmap_) return;
    if (lowRes_) lowRes_->setBlendPartner(variants_[previousVariant(lowVariant_)].get());
    if (highRes_) highRes_->setBlendPartner(blendPartner_.get());
}

// Clears the link on every copy held here. Variant slots can share one texture, which is then
// simply cleared more than once.
void CStreamTexture::unlinkPartners() {
    for (ITexture* t : {lowRes_.get(), highRes_.get(), blendPartner_.get()})
        if (t) t->setBlendPartner(nullptr);
    for (const RefPtr<ITexture>& v : variants_)
        if (v) v->setBlendPartner(nullptr);
}

// Reads path, drops up to skip of its top mip levels and makes a texture of the rest. Each check
// that fails returns null, and those after CreateTexture also take the new texture out of the
// texture manager. makeStreamTexture uses it for the low copies and load for the high one.
RefPtr<ITexture> CStreamTexture::getTextureFromStream(const char* suffix, const std::string& path, int32_t skip) {
    kzf::ProfileScope scope("CStreamTexture::getTextureFromStream");
    CTextureManager* textures = manager_->GetTextureManager();
    if (!textures) return nullptr;
    StreamFileMap file(manager_->GetFileSystem(), path);
    if (!file.data()) {
        kzf::Println("CStreamTexture: %s does not open", path.c_str());
        return nullptr;
    }
    StreamTextureHeader header;
    if (!ReadStreamTextureHeader(file.data(), file.size(), pack_, header)) {
        kzf::Println("CStreamTexture: %s has no usable texture header", path.c_str());
        return nullptr;
    }
    const int32_t levels = floorLog2(header.width);
    // The clamp leaves at least one level, then the loop gives levels back while the top would be
    // under 16 texels. A 256-wide file with 9 levels and a skip of 6 has levels 8: 8 - 6 is below
    // 4, so skip drops to 4 and the top is 16. An 8-wide file ends with skip 0 and stays at 8.
    skip = std::clamp(skip, 0, int32_t(header.fileLevels) - 1);
    while (skip > 0 && levels - skip < kMinLevelLog2) --skip;
    const auto format = static_cast<video::EPixelFormat>(header.format);
    // This has to come before the size computations below, which need a real pixel format.
    if (header.format >= 49) {
        kzf::Println("CStreamTexture: %s is in a format the engine does not have", path.c_str());
        return nullptr;
    }
    // For 1024 texels, 11 levels and a skip of 2, top is 256 and remaining is 9, which equals 10 -
    // 2 + 1 and so is a whole chain down to 1 texel. A single remaining level is accepted too and
    // makes a texture without mipmaps.
    const uint32_t top = header.width >> skip;
    const uint32_t remaining = header.fileLevels - uint32_t(skip);
    // The engine keeps a whole chain below a mip-mapped top level.
    if (remaining > 1 && remaining != uint32_t(levels - skip) + 1) {
        kzf::Println("CStreamTexture: %s holds %u levels, not a whole chain", path.c_str(), header.fileLevels);
        return nullptr;
    }
    // The levels lie in the file one after another, largest first, so the data to keep starts
    // after the header and the sizes of the skipped levels.
    uint64_t offset = header.headerSize;
    for (int32_t i = 0; i < skip; ++i) offset += video::computeMipLevelSize2D(format, header.width, header.height, uint32_t(i), false);
    const uint64_t bytes = video::computeMipChainSize2D(format, top, top, remaining, false);
    // Bounds the memcpy below: without it, a file shorter than its header claims would be read
    // past its end.
    if (offset + bytes > file.size()) {
        kzf::Println("CStreamTexture: %s is cut short: %zu bytes where its header and levels need %llu", path.c_str(),
                     file.size(), static_cast<unsigned long long>(offset + bytes));
        return nullptr;
    }
    STextureDesc desc;
    desc.Type = ETT_2D;
    desc.PixelFormat = format;
    desc.Width = desc.Height = top;
    desc.HasMipmaps = remaining > 1;
    // The prefix gives the low and the high copy of the same path different texture names.
    const std::string textureName = std::string(suffix) + path;
    RefPtr<ITexture> texture = CCustomQuarraFactory::CreateTexture(textures, textureName.c_str(), desc);
    if (!texture) {
        kzf::Println("CStreamTexture: no texture could be made for %s", path.c_str());
        return nullptr;
    }
    // Held until the method returns, so the size check, the client data and the sampler settings
    // are done under one lock.
    std::lock_guard<std::recursive_mutex> graphics(CCustomQuarraFactory::GetGraphicsMutex());
    // The buffer is filled with the size computed from the file, so the texture has to expect
    // exactly that many bytes.
    if (texture->getSize() != bytes) {
        kzf::Println("CStreamTexture: %s does not lay out as its texture (%llu bytes, %u)", path.c_str(),
                     static_cast<unsigned long long>(bytes), texture->getSize());
        textures->removeTexture(texture.get());
        return nullptr;
    }
    // The texture keeps a copy: the file is unmapped when this read ends.
    void* data = ::MemAllocDefault(size_t(bytes));
    if (!data) {
        textures->removeTexture(texture.get());
        return nullptr;
    }
    std::memcpy(data, file.data() + offset, size_t(bytes));
    // Nothing in this method frees the buffer after this call; it stays with the texture.
    texture->setClientData(data, true, false);
    texture->setSourceFileName(path.c_str());
    texture->setLODBias(kTexLodBias);
    texture->setMagFilter(ETFT_LINEAR);
    // A mipmap filter needs levels below the top, so a single-level texture gets the plain linear
    // one.
    texture->setMinFilter(desc.HasMipmaps ? ETFT_LINEAR_MIPMAP_LINEAR : ETFT_LINEAR);
    texture->setAnisotropy(4.0f);
    return texture;
}

// The copies can be replaced by a load on a worker, so this and the getters below read them under
// the request lock. The counted reference they return keeps the texture alive after the lock is
// gone.
RefPtr<ITexture> CStreamTexture::getLowResTexture() const {
    kzf::LockGuard<kzf::Mutex> guard(manager_->requestLock_);
    return lowRes_;
}

RefPtr<ITexture> CStreamTexture::getHighResTexture() const {
    kzf::LockGuard<kzf::Mutex> guard(manager_->requestLock_);
    return highRes_;
}

RefPtr<ITexture> CStreamTexture::getVariant(int32_t v) const {
    kzf::LockGuard<kzf::Mutex> guard(manager_->requestLock_);
    return v >= 0 && v < 4 ? variants_[v] : nullptr;
}

RefPtr<ITexture> CStreamTexture::getBlendPartner() const {
    kzf::LockGuard<kzf::Mutex> guard(manager_->requestLock_);
    return blendPartner_;
}

// The caller must hold the request lock, as findByTexture does. The null test matters: a null
// argument would otherwise equal an empty highRes_. blendPartner_ is not compared.
bool CStreamTexture::owns(const ITexture* texture) const {
    if (!texture) return false;
    if (lowRes_.get() == texture || highRes_.get() == texture) return true;
    for (const RefPtr<ITexture>& v : variants_)
        if (v.get() == texture) return true;
    return false;
}

size_t CStreamTexture::getUserCount() {
    kzf::LockGuard<kzf::Mutex> guard(usersLock_);
    return users_.size();
}

// One entry per pair of material and parameter, so marking a material again adds nothing, while a
// texture bound to two of its parameters has two entries. The entry holds a reference to the
// material until it is erased.
void CStreamTexture::addUser(CMaterial* material, uint16_t parameter) {
    kzf::LockGuard<kzf::Mutex> guard(usersLock_);
    for (const User& u : users_)
        if (u.material.get() == material && u.parameter == parameter) return;
    users_.push_back({RefPtr<CMaterial>(material), parameter});
}

void CStreamTexture::assignToUsers(ITexture* texture) {
    // The user-material list is the request lock's: it comes first, as with the material marks,
    // which add users under it (a worker's lightmap load gets here too).
    kzf::LockGuard<kzf::Mutex> request(manager_->requestLock_);
    kzf::LockGuard<kzf::Mutex> guard(usersLock_);
    for (size_t i = 0; i < users_.size();) {
        // A material that was released since it was added is dropped without being written to. The
        // index stays where it is after the erase, because the next entry has moved into this
        // slot.
        if (!manager_->isMaterialRegistered(users_[i].material.get())) {
            users_.erase(users_.begin() + ptrdiff_t(i));
            continue;
        }
        users_[i].material->setParameterTexture(users_[i].parameter, 0, texture);
        ++i;
    }
}

// Brings the materials in line with useCount_: in use, they get the high copy; unused, they get
// the low copy back and the high one is let go. False means a load is still running or nothing is
// loaded; Update's release loop then tries a loading texture again later.
bool CStreamTexture::commit() {
    if (getState() != kReady) return false;
    if (useCount_ > 0) {
        assignToUsers(highRes_.get());
        return true;
    }
    // Every user goes back to the low-resolution copy, registered or not: none may keep the
    // copy that is let go.
    {
        kzf::LockGuard<kzf::Mutex> guard(usersLock_);
        for (User& u : users_) u.material->setParameterTexture(u.parameter, 0, lowRes_.get());
        users_.clear();
    }
    manager_->streamedSize_ -= highResSize_;
    highResSize_ = 0;
    if (highRes_) highRes_->setBlendPartner(nullptr);
    // A previous high-resolution copy kept as the partner goes too; the variants keep their links.
    if (blendPartner_ && std::find(std::begin(variants_), std::end(variants_), blendPartner_) == std::end(variants_))
        blendPartner_->setBlendPartner(nullptr);
    // Dropping highRes_ alone would leave the texture listed in the texture manager, so it is
    // removed there first.
    if (CTextureManager* textures = manager_->GetTextureManager(); highRes_ && textures) textures->removeTexture(highRes_.get());
    highRes_ = nullptr;
    blendPartner_ = nullptr;
    state_.store(kNotLoaded, std::memory_order_release);
    return true;
}

// Expects the request lock to be held and the state to be kNotLoaded or kReady. Without users it
// returns with the state unchanged, which Update takes as the sign to drop the texture from its
// queue.
void CStreamTexture::startLoad() {
    {
        kzf::LockGuard<kzf::Mutex> guard(usersLock_);
        if (users_.empty()) return;
    }
    // load stores kReady as its last act, so in these states an earlier task has only its finish
    // left. The wait therefore does not block on a load that needs the lock held here.
    if (task_) task_->wait(0);
    const int32_t state = getState();
    // With no high copy a first load starts; a lightmap marked by reload_ reads its new variant
    // while the old copy stays in use; otherwise the copy is already there and no task is made.
    if (!highRes_ || state == kNotLoaded) {
        state_.store(kLoading, std::memory_order_release);
    } else if (lightmap_ && reload_ && state == kReady) {
        state_.store(kVariantLoading, std::memory_order_release);
    } else {
        state_.store(kReady, std::memory_order_release);
        return;
    }
    task_ = std::make_unique<LoadTask>(this);
    // The state has to be set before this call: the task may run inside start and store kReady
    // before it returns.
    task_->start();
}

void CStreamTexture::load() {
    std::string path = path_;
    int32_t variant = 0;
    if (lightmap_) {
        // Read once, so that path, partner and loadedVariant_ agree even if the variant is
        // switched during the read. Update then finds loadedVariant_ different from variant_ and
        // loads again.
        variant = manager_->variant_;
        path = variantPaths_[variant];
    }
    const PerformanceProfile* profile = GetPerformanceProfile();
    // Names holding "interior" or "safehouse" keep all their levels. For the others the
    // performance profile says how many to drop, with a separate number for names holding "alpha".
    int32_t skip = 0;
    if (name_.find("interior") == std::string::npos && name_.find("safehouse") == std::string::npos)
        skip = name_.find("alpha") != std::string::npos ? profile->hiResAlphaMipMapToSkip : profile->hiResMipMapToSkip;
    RefPtr<ITexture> loaded = getTextureFromStream("( highRes )", path, skip);
    if (loaded) {
        const uint64_t size = loaded->getSize();
        RefPtr<ITexture> previous;
        {
            kzf::LockGuard<kzf::Mutex> guard(manager_->requestLock_);
            // The old copy's size leaves the total here and the new one's is added after the
            // block, so streamedSize_ counts one high copy per texture. While a blend is running
            // the old copy becomes the partner; otherwise it is the low copy of the variant
            // before, such as 1 for variant 2.
            previous = highRes_;
            if (previous) manager_->streamedSize_ -= highResSize_;
            blendPartner_ = lightmap_ ? (previous && manager_->blend_ > 0.0f ? previous : variants_[previousVariant(variant)])
                                      : nullptr;
            // The previous copy, kept as the partner, blends with nothing itself.
            if (previous) previous->setBlendPartner(nullptr);
            highRes_ = loaded;
            highResSize_ = size;
            loadedVariant_ = variant;
            // Tells Update that the reload it asked for is done; until then it does not pass the
            // texture on to be committed.
            reload_ = false;
            linkPartners();
        }
        manager_->streamedSize_ += size;
        // The users' materials are the frame thread's, which draws with them: a reloaded
        // lightmap reaches them by its commit there, not from this worker.
    }
    // Last: the frame thread reads the state to see the load ended.
    state_.store(kReady, std::memory_order_release);
}

// --- the manager ---------------------------------------------------------------------------------

CStreamTextureManager* CStreamTextureManager::GetInstance() {
    // Made at the first call, and only once even if several threads call together, as the language
    // guarantees for a local static.
    static CStreamTextureManager instance;
    return &instance;
}

CStreamTextureManager::~CStreamTextureManager() {
    Clear();
}

void CStreamTextureManager::WaitForLoads() {
    // The loads are waited for outside the table lock: a load takes the request lock, whose
    // holder may be waiting for the table lock.
    std::vector<CStreamTexture*> textures;
    {
        kzf::LockGuard<kzf::Mutex> guard(tableLock_);
        // The copied pointers stay valid without the lock as long as Clear does not run at the
        // same time, since it is what deletes textures in the table.
        textures = table_;
    }
    for (CStreamTexture* t : textures)
        if (t->task_) t->task_->wait(0);
}

void CStreamTextureManager::Clear() {
    // Must come before the locks: a load in progress needs the request lock to finish, so waiting
    // with it held would deadlock.
    WaitForLoads();
    kzf::LockGuard<kzf::Mutex> request(requestLock_);
    kzf::LockGuard<kzf::Mutex> commit(commitLock_);
    kzf::LockGuard<kzf::Mutex> table(tableLock_);
    // These lists hold plain pointers to the textures, so they are emptied along with the table,
    // under the same locks, and no entry outlives its texture.
    queue_.clear();
    releases_.clear();
    variants_.clear();
    commits_.clear();
    userMaterials_.clear();
    for (CStreamTexture* t : table_) delete t;
    table_.clear();
    streamedSize_ = 0;
    variant_ = 0;
    blend_ = 0.0f;
    busy_ = false;
}

size_t CStreamTextureManager::GetTextureCount() {
    kzf::LockGuard<kzf::Mutex> guard(tableLock_);
    return table_.size();
}

// Matches any part of a name: "wall.dds" also finds "brick_wall.dds" if that stands earlier in the
// table. The caller must hold tableLock_.
CStreamTexture* CStreamTextureManager::findByName(const char* name) {
    for (CStreamTexture* t : table_)
        if (t->getName().find(name) != std::string::npos) return t;
    return nullptr;
}

// Returns the low copy, or null for an empty name or a file that cannot be read. For a name
// already in the table, folder and lightmap are not looked at: the first request decided them.
RefPtr<ITexture> CStreamTextureManager::request(const char* folder, IVideoDriver* driver, const char* name,
                                               bool lightmap) {
    if (!name || !*name) return nullptr;
    // Set before anything is read, since getTextureFromStream gives up without a texture manager.
    if (driver && driver->getTextureManager()) SetTextureManager(driver->getTextureManager());
    CStreamTexture* existing = nullptr;
    {
        kzf::LockGuard<kzf::Mutex> guard(tableLock_);
        existing = findByName(name);
        // Made with the table lock still held, so a second thread asking for the same name waits
        // and then finds this texture instead of reading the file again.
        if (!existing) return makeStreamTexture(folder, name, lightmap);
    }
    // Read outside the table lock: the frame thread takes the request lock first and then the
    // table lock (the lightmap variant switch looks its textures up), so taking them the other
    // way round here could deadlock with it.
    return existing->getLowResTexture();
}

RefPtr<ITexture> CStreamTextureManager::makeStreamTexture(const char* folder, const char* name, bool lightmap) {
    // The file is read once, by the low-resolution read, which refuses what does not open.
    auto* t = new CStreamTexture(this, folder ? folder : ".", name, textureFamily_, lightmap);
    const int32_t lowSkip = GetPerformanceProfile()->loResMipMapToSkip;
    if (!lightmap) {
        t->lowRes_ = t->getTextureFromStream("( lowRes )", t->path_, lowSkip);
    } else {
        t->loadedVariant_ = variant_;
        t->variantPaths_[0] = t->path_;
        t->variants_[0] = t->getTextureFromStream("( lowRes )", t->path_, lowSkip);
        // Fills slots 1 to 3, unless the base file itself failed. A variant that is missing or
        // unreadable borrows the base path and the base copy, so the later code can index all four
        // slots. If only variant 1 exists, slots 2 and 3 hold the same texture as slot 0.
        for (int32_t i = 1; i < 4 && t->variants_[0]; ++i) {
            const std::string path = t->folder_ + "/" + variantName(t->name_, i);
            // A variant is optional: only one that opens is read (and a damaged one logged).
            RefPtr<ITexture> variant = GetFileSystem()->createAndOpenFile(path.c_str())
                                           ? t->getTextureFromStream("( lowRes )", path, lowSkip)
                                           : nullptr;
            t->variantPaths_[i] = variant ? path : t->path_;
            t->variants_[i] = variant ? variant : t->variants_[0];
        }
        // The manager may already be on another variant than 0, so the low copy and its partner
        // are picked to match before they are linked.
        t->lowVariant_ = t->loadedVariant_;
        t->lowRes_ = t->variants_[t->lowVariant_];
        t->blendPartner_ = t->variants_[previousVariant(t->loadedVariant_)];
        t->linkPartners();
    }
    RefPtr<ITexture> low = t->lowRes_;
    if (!low) {
        // Nothing has been added to the table yet, so a later request for this name tries the file
        // again.
        delete t;
        return nullptr;
    }
    table_.push_back(t);
    return low;
}

// Only the pointer is stored: the caller keeps the file system alive while loads can use it. The
// release store pairs with the acquire load in GetFileSystem, so a worker sees the object fully
// set up. Null brings back the fallback.
void CStreamTextureManager::SetFileSystem(IFileSystem* files) {
    files_.store(files, std::memory_order_release);
}

IFileSystem* CStreamTextureManager::GetFileSystem() {
    if (IFileSystem* files = files_.load(std::memory_order_acquire)) return files;
    // Kept to the process's end, past the framework's teardown.
    static const RefPtr<IFileSystem>* fallback = new RefPtr<IFileSystem>(new CGameFileSystem(nullptr));
    return fallback->get();
}

CStreamTexture* CStreamTextureManager::findByTexture(const ITexture* texture) {
    // A texture's copies change under the request lock (loads, commits, the variant switch):
    // it is taken first, in the manager's lock order.
    kzf::LockGuard<kzf::Mutex> request(requestLock_);
    kzf::LockGuard<kzf::Mutex> guard(tableLock_);
    for (CStreamTexture* t : table_)
        if (t->owns(texture)) return t;
    return nullptr;
}

bool CStreamTextureManager::contains(const std::vector<CStreamTexture*>& list, const CStreamTexture* texture) {
    return std::find(list.begin(), list.end(), texture) != list.end();
}

void CStreamTextureManager::removeFrom(std::vector<CStreamTexture*>& list, const CStreamTexture* texture) {
    list.erase(std::remove(list.begin(), list.end(), texture), list.end());
}

// Its callers in this code already hold requestLock_, so that mutex has to let its owner lock it
// again.
bool CStreamTextureManager::isMaterialRegistered(const CMaterial* material) {
    kzf::LockGuard<kzf::Mutex> guard(requestLock_);
    for (const RefPtr<CMaterial>& m : userMaterials_)
        if (m.get() == material) return true;
    return false;
}

bool CStreamTextureManager::IsQueued(const CStreamTexture* texture) {
    kzf::LockGuard<kzf::Mutex> guard(requestLock_);
    return contains(queue_, texture);
}

bool CStreamTextureManager::IsReleasing(const CStreamTexture* texture) {
    kzf::LockGuard<kzf::Mutex> guard(requestLock_);
    return contains(releases_, texture);
}

// release 0 marks a use, any other value the end of one. Only textures whose name holds one of
// four words are looked up, which spares the table search for the rest. Uses are counted per
// parameter and per call, so each mark needs its matching release.
void CStreamTextureManager::markMaterial(CMaterial* material, int32_t release) {
    if (!material || !material->getRenderer()) return;
    for (uint16_t p = 0; p < material->getRenderer()->getParameterCount(); ++p) {
        RefPtr<ITexture> texture = material->getParameterTexture(p, 0);
        if (!texture) continue;
        const char* file = texture->getName().c_str();
        if (!std::strstr(file, "atlas") && !std::strstr(file, "night") && !std::strstr(file, "lightmap") &&
            !std::strstr(file, "reflection"))
            continue;
        CStreamTexture* t = findByTexture(texture.get());
        if (!t) continue;
        kzf::LockGuard<kzf::Mutex> guard(requestLock_);
        // Done for a release as well: commit gives the low copy back to the listed users, and this
        // material has to be among them.
        t->addUser(material, p);
        if (!release) {
            if (!isMaterialRegistered(material)) userMaterials_.emplace_back(material);
            if (!contains(queue_, t)) queue_.push_back(t);
            ++t->useCount_;
        } else {
            for (size_t i = 0; i < userMaterials_.size(); ++i)
                if (userMaterials_[i].get() == material) {
                    userMaterials_.erase(userMaterials_.begin() + ptrdiff_t(i));
                    break;
                }
            // Tested before the decrement: going from 2 to 1 releases nothing, while going from 1
            // to 0 puts the texture on the release list. A release at 0 leaves the count at 0.
            if (t->useCount_ == 1 && !contains(releases_, t)) releases_.push_back(t);
            if (t->useCount_ > 0) --t->useCount_;
        }
    }
}

// Meant to be called repeatedly: each call handles at most the head of the load queue, the head of
// the variant list and one commit, then goes through every release. A texture thus needs several
// calls to get from queued to visible.
void CStreamTextureManager::Update() {
    kzf::ProfileScope scope("CStreamTextureManager::Update");
    kzf::LockGuard<kzf::Mutex> request(requestLock_);
    busy_ = !queue_.empty();
    if (!queue_.empty()) {
        // The head stays in place while it loads, so the queue has one load in progress at a time.
        CStreamTexture* head = queue_.front();
        const int32_t state = head->getState();
        if (state == CStreamTexture::kReady) {
            queue_.erase(queue_.begin());
            // The variant was switched while this lightmap was loading. It goes to the variant
            // list to be read again instead of being committed with the wrong light.
            if (head->lightmap_ && head->loadedVariant_ != variant_) {
                head->blendPartner_ = head->variants_[previousVariant(head->loadedVariant_)];
                head->linkPartners();
                if (!contains(variants_, head)) variants_.push_back(head);
            } else {
                kzf::LockGuard<kzf::Mutex> commit(commitLock_);
                if (!contains(commits_, head)) commits_.push_back(head);
            }
        } else if (state == CStreamTexture::kNotLoaded) {
            head->startLoad();
            // A texture without users stays not loaded: it waits for none.
            if (head->getState() == CStreamTexture::kNotLoaded) queue_.erase(queue_.begin());
        }
    }
    if (!variants_.empty()) {
        CStreamTexture* head = variants_.front();
        if (head->getState() == CStreamTexture::kReady) {
            // A reload takes more than one pass: the first sets reload_ and starts the task, and
            // once load has cleared the flag and stored the new variant, a later one hands the
            // texture to the commits.
            if (head->loadedVariant_ != variant_) {
                head->reload_ = true;
                head->startLoad();
            } else if (!head->reload_) {
                variants_.erase(variants_.begin());
                kzf::LockGuard<kzf::Mutex> commit(commitLock_);
                if (!contains(commits_, head)) commits_.push_back(head);
            }
        }
    }
    {
        kzf::LockGuard<kzf::Mutex> commit(commitLock_);
        if (!commits_.empty()) {
            commits_.front()->commit();
            commits_.erase(commits_.begin());
        }
    }
    for (size_t i = 0; i < releases_.size();) {
        CStreamTexture* t = releases_[i];
        const int32_t state = t->getState();
        if (state == CStreamTexture::kNotLoaded && t->useCount_ > 0) {
            // Used again since its release (its queue entry still waiting behind another load):
            // it stays queued, or it would never load while in use.
            releases_.erase(releases_.begin() + ptrdiff_t(i));
            continue;
        }
        // An unloaded texture has nothing to give back and just leaves the lists. A ready one is
        // committed, which drops the high copy, or assigns it again if the texture has come back
        // into use. One that is still loading stays for the next call.
        if (state == CStreamTexture::kNotLoaded || (state == CStreamTexture::kReady && t->commit())) {
            removeFrom(queue_, t);
            removeFrom(variants_, t);
            releases_.erase(releases_.begin() + ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

// A variant outside 0 to 3 makes the whole call do nothing, the blend value included. The low
// copies switch at once, as all four are in memory; the high copies follow through the variant
// list.
void CStreamTextureManager::setLightmapVariant(int32_t variant, float blend) {
    if (variant < 0 || variant > 3) return;
    kzf::LockGuard<kzf::Mutex> request(requestLock_);
    auto lightmapOf = [this](CMaterial* m) -> CStreamTexture* {
        const CMaterialRenderer* renderer = m->getRenderer();
        if (!renderer) return nullptr;
        const uint16_t p = renderer->getParameterID("LightMapSampler");
        // A material without this sampler is recognised by an index past its parameters, so the
        // index must be checked before it is used.
        if (p >= renderer->getParameterCount()) return nullptr;
        return findByTexture(m->getParameterTexture(p, 0).get());
    };
    // When the blend goes from above zero to zero, a loaded lightmap gets its own high copy as
    // partner, so the earlier variant is no longer linked to it.
    if (blend_ > 0.0f && blend <= 0.0f)
        for (const RefPtr<CMaterial>& m : userMaterials_)
            if (CStreamTexture* t = lightmapOf(m.get()); t && t->getState() == CStreamTexture::kReady) {
                t->blendPartner_ = t->highRes_;
                t->linkPartners();
            }
    // Stored before the early return, so that calls with an unchanged variant can still move the
    // blend along.
    blend_ = blend;
    if (variant == variant_) return;
    variant_ = variant;
    for (const RefPtr<CMaterial>& m : userMaterials_) {
        CStreamTexture* t = lightmapOf(m.get());
        if (!t || !t->lightmap_) continue;
        t->lowVariant_ = variant;
        t->lowRes_ = t->variants_[variant];
        t->blendPartner_ = t->variants_[previousVariant(variant)];
        t->linkPartners();
        // A texture still loading is left out: when it is ready, Update compares its variant with
        // the current one and queues the reload itself.
        if (t->getState() == CStreamTexture::kReady && !contains(variants_, t)) variants_.push_back(t);
    }
}

// The notice is recorded even when streaming is disabled; only the marking depends on enabled_.
// The notices lock is released before markMaterial takes the request lock, so the two are not
// nested. kind is passed on as release: 0 is a use.
void CStreamTextureManager::OnMaterial(CMaterial* material, int32_t kind) {
    {
        kzf::LockGuard<kzf::Mutex> guard(noticesLock_);
        notices_.push_back({material, kind});
    }
    if (enabled_) markMaterial(material, kind);
}

// The swap empties the list under the lock, so each notice is handed out once.
std::vector<CStreamTextureManager::Notice> CStreamTextureManager::TakeNotices() {
    kzf::LockGuard<kzf::Mutex> guard(noticesLock_);
    std::vector<Notice> out;
    out.swap(notices_);
    return out;
}

// Lists what the texture manager holds, streamed or not, largest first, and both prints and
// returns the text. Without a texture manager only the total line with 0 textures remains.
std::string CStreamTextureManager::dumpTextureMemory() {
    struct Line {
        std::string name;
        uint32_t width, height, levels, size;
        const char* format;
    };
    std::vector<Line> lines;
    if (CTextureManager* textures = GetTextureManager())
        for (uint32_t i = 0; i < textures->getTextureCount(); ++i) {
            RefPtr<ITexture> t = textures->getTextureByIndex(uint16_t(i));
            if (!t) continue;
            lines.push_back({t->getName().c_str(), t->getWidth(), t->getHeight(), t->getMipCount(), t->getSize(),
                             video::getPixelFormatDisplayName(t->getPixelFormat())});
        }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.size > b.size; });
    auto unit = [](double bytes, const char*& name) {
        static const char* const units[] = {"B", "KB", "MB", "GB"};
        int u = 0;
        // Divides until the value is below 1024 or the unit is GB: 1536 bytes become 1.5 KB.
        while (bytes >= 1024.0 && u < 3) {
            bytes /= 1024.0;
            ++u;
        }
        name = units[u];
        return bytes;
    };
    std::string report;
    char buffer[512];
    double total = 0;
    for (const Line& l : lines) {
        const char* u = nullptr;
        const double size = unit(l.size, u);
        // Lines up the column after the name: a name of 20 characters gets a field of 44. Longer
        // names get at least 1, since a negative width would mean left alignment.
        const int pad = std::max(1, 64 - int(l.name.size()));
        std::snprintf(buffer, sizeof buffer, "%s %*c -> %dx%d %d mm %s %*c -> %.02f %s\n", l.name.c_str(), pad, ' ',
                      int(l.width), int(l.height), int(l.levels), l.format, 4, ' ', size, u);
        report += buffer;
        total += l.size;
    }
    const char* u = nullptr;
    const double size = unit(total, u);
    std::snprintf(buffer, sizeof buffer, "%d textures, total vram: %.02f %s\n", int(lines.size()), size, u);
    report += buffer;
    // Passed as an argument and not as the format, because a texture name could hold a percent
    // sign.
    kzf::Println("%s", report.c_str());
    return report;
}
