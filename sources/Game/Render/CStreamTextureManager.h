#pragma once
// Texture streaming: the city's biggest textures (atlases, lightmaps, reflections) stay in memory
// at a low resolution, and a high-resolution copy is loaded on a worker while a material that
// uses them is drawn, swapped in on the frame thread and freed again when no material uses it.
// Lightmaps come in up to four time-of-day variants ("lightmap", "lightmap01" to "lightmap03");
// the day and night cycle picks the current one.
//
// Texture files are PVR files with the legacy 52-byte header (packs 0 "_packPc" and 1
// "_packIos") or DDS files with their 128-byte header (packs 2 "_packDxt" and 3 "_packEtc"), in
// the engine's pixel formats, opened through the game file system. A file whose size is
// smaller than its header and levels say is refused with a log line.
//
// Locks, taken in this order: the request lock (queue, release list, variant list, and each
// texture's copies), the commit lock (commit list), the texture-table lock (the table); each
// texture's user list has its own lock. No lock is held while waiting for a load. Loads run on
// engine workers and publish their state last.
#include "kzf/thread/Mutex.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/task/CCpuTask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarra {
class CMaterial;
class CTextureManager;
class IFileSystem;
class ITexture;
class IVideoDriver;
}

class CStreamTextureManager;

// What a texture file's header says.
struct StreamTextureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    // Engine pixel format; 49 when not recognised.
    int32_t format = 49;
    uint32_t formatFlags = 0;
    // Levels stored, the top one included.
    uint32_t fileLevels = 1;
    uint32_t headerSize = 0;
};

// Reads the header of the pack's kind (PVR for packs 0 and 1, DDS for 2 and 3). False when the
// bytes are fewer than the header, the tag is wrong, or the size is not a square power of two
// between 1 and 8192.
bool ReadStreamTextureHeader(const uint8_t* data, size_t size, int32_t pack, StreamTextureHeader& out);

class CStreamTexture {
public:
    enum State { kNotLoaded = -1, kLoading = 0, kReady = 1, kVariantLoading = 2 };

    CStreamTexture(CStreamTextureManager* manager, std::string folder, std::string name, int32_t pack, bool lightmap);
    ~CStreamTexture();
    CStreamTexture(const CStreamTexture&) = delete;
    CStreamTexture& operator=(const CStreamTexture&) = delete;

    // A texture named suffix + path made from the file at `path`, with `skip` top levels left
    // out, but never below 16 texels on a side. Null, logged, when the file does not open, is
    // cut short or its levels do not make a full chain.
    quarra::RefPtr<quarra::ITexture> getTextureFromStream(const char* suffix, const std::string& path, int32_t skip);
    quarra::RefPtr<quarra::ITexture> getLowResTexture() const;
    quarra::RefPtr<quarra::ITexture> getHighResTexture() const;
    // Lightmaps: the low-resolution texture of variant v (0 to 3).
    quarra::RefPtr<quarra::ITexture> getVariant(int32_t v) const;
    quarra::RefPtr<quarra::ITexture> getBlendPartner() const;
    bool owns(const quarra::ITexture* texture) const;

    const std::string& getName() const { return name_; }
    const std::string& getPath() const { return path_; }
    int32_t getState() const { return state_.load(std::memory_order_acquire); }
    int32_t getUseCount() const { return useCount_; }
    bool isLightmap() const { return lightmap_; }
    size_t getUserCount();
    // The bytes of the loaded high-resolution copy.
    uint64_t getHighResSize() const { return highResSize_; }

private:
    friend class CStreamTextureManager;
    struct User {
        quarra::RefPtr<quarra::CMaterial> material;
        uint16_t parameter;
    };
    class LoadTask;

    // Under the request lock.
    void addUser(quarra::CMaterial* material, uint16_t parameter);
    // Every user still registered with the manager gets the texture in its parameter; users
    // whose material left are dropped.
    void assignToUsers(quarra::ITexture* texture);
    bool commit();
    void startLoad();
    // The worker's load.
    void load();
    // Gives the engine textures their blend partners: the low-resolution texture the variant
    // before its own, the high-resolution copy blendPartner_ (none when that is itself). Under
    // the request lock.
    void linkPartners();
    // Drops every partner link of the textures kept here (links between variants would
    // otherwise keep each other alive).
    void unlinkPartners();

    CStreamTextureManager* manager_;
    std::string folder_;
    std::string name_;
    std::string path_;
    int32_t pack_;
    bool lightmap_;
    int16_t useCount_ = 0;
    std::atomic<int32_t> state_{kNotLoaded};
    uint64_t highResSize_ = 0;
    int32_t loadedVariant_ = 0;
    // The variant the low-resolution texture is.
    int32_t lowVariant_ = 0;
    bool reload_ = false;
    quarra::RefPtr<quarra::ITexture> lowRes_;
    quarra::RefPtr<quarra::ITexture> highRes_;
    quarra::RefPtr<quarra::ITexture> blendPartner_;
    quarra::RefPtr<quarra::ITexture> variants_[4];
    std::string variantPaths_[4];
    kzf::Mutex usersLock_{kzf::Mutex::Recursive};
    std::vector<User> users_;
    std::unique_ptr<LoadTask> task_;
};

class CStreamTextureManager {
public:
    static CStreamTextureManager* GetInstance();
    ~CStreamTextureManager();

    // The texture pack the data is made for: 0 "_packPc" (PVR), 1 "_packIos" (PVR), 2
    // "_packDxt" (DDS), 3 "_packEtc" (DDS). This platform's is 0.
    int32_t GetTextureFamilyIndex() const { return textureFamily_; }
    void SetTextureFamilyIndex(int32_t family) { textureFamily_ = family; }

    // Set by the world when it loads the city.
    void SetStreamCityTextures(bool on) { enabled_ = on; }
    bool GetStreamCityTextures() const { return enabled_; }
    bool IsEnabled() const { return enabled_; }

    // The texture manager the streamed textures are made in (the device's).
    void SetTextureManager(quarra::CTextureManager* textures) { textures_.store(textures, std::memory_order_release); }
    quarra::CTextureManager* GetTextureManager() const { return textures_.load(std::memory_order_acquire); }
    // The file system the texture files are opened through: the device's (set with the device,
    // before any texture streams, and cleared before the device goes: not held here, since the
    // manager outlives the framework's files at exit), else a game file system over the
    // framework's root.
    void SetFileSystem(quarra::IFileSystem* files);
    quarra::IFileSystem* GetFileSystem();

    // The low-resolution texture of folder/name for a scene file: the one already streamed
    // whose name contains the name, else a new streamed texture (for a lightmap with its
    // variants). Null, logged, when the file does not open or read. With a driver, its texture
    // manager is the one used from then on.
    quarra::RefPtr<quarra::ITexture> request(const char* folder, quarra::IVideoDriver* driver, const char* name,
                                             bool lightmap);
    // The material's streamed textures gain (release 0) or lose (release 1) it as a user.
    void markMaterial(quarra::CMaterial* material, int32_t release);
    // One step on the frame thread: at most one load and one variant reload start and one
    // commit is made; released textures whose load ended go back to low resolution.
    void Update();
    // The current lightmap variant (0 to 3) and the blend towards it.
    void setLightmapVariant(int32_t variant, float blend);
    int32_t GetLightmapVariant() const { return variant_; }
    float GetLightmapBlend() const { return blend_; }
    bool isMaterialRegistered(const quarra::CMaterial* material);
    CStreamTexture* findByTexture(const quarra::ITexture* texture);
    // The report of the texture manager's textures by size, also logged.
    std::string dumpTextureMemory();
    uint64_t GetStreamedTextureSize() const { return streamedSize_.load(); }
    size_t GetTextureCount();
    // Waits for every started load (tests, and before the table goes).
    void WaitForLoads();
    // Drops every streamed texture (the world's end, and tests).
    void Clear();

    // The world's notice of a city material coming (kind 0) or going (kind 1): marked while
    // streaming is on, and kept for the debugger's view.
    void OnMaterial(quarra::CMaterial* material, int32_t kind);
    struct Notice {
        const quarra::CMaterial* material;
        int32_t kind;
    };
    std::vector<Notice> TakeNotices();

    // The request queue was not empty at the last update: streaming is busy.
    bool DidWork() const { return busy_; }
    // Tests: as if the last update had (not) found work.
    void SetDidWork(bool didWork) { busy_ = didWork; }

    // Tests: where the queue and the lists stand.
    bool IsQueued(const CStreamTexture* texture);
    bool IsReleasing(const CStreamTexture* texture);

private:
    friend class CStreamTexture;
    CStreamTexture* findByName(const char* name);
    // A new streamed texture of folder/name in the table (table lock held); its low-resolution
    // texture, or null.
    quarra::RefPtr<quarra::ITexture> makeStreamTexture(const char* folder, const char* name, bool lightmap);
    static void removeFrom(std::vector<CStreamTexture*>& list, const CStreamTexture* texture);
    static bool contains(const std::vector<CStreamTexture*>& list, const CStreamTexture* texture);

    int32_t textureFamily_ = 0;
    bool enabled_ = false;
    bool busy_ = false;
    // Written under the request lock; read by requests and the workers' loads as well.
    std::atomic<int32_t> variant_{0};
    float blend_ = 0.0f;
    // Set by requests, which scene-file loads make on any thread, and read by the workers' loads.
    std::atomic<quarra::CTextureManager*> textures_{nullptr};
    // Set with the device; loads read it on workers.
    std::atomic<quarra::IFileSystem*> files_{nullptr};

    kzf::Mutex requestLock_{kzf::Mutex::Recursive};
    std::vector<CStreamTexture*> queue_;
    std::vector<CStreamTexture*> releases_;
    std::vector<CStreamTexture*> variants_;
    kzf::Mutex commitLock_{kzf::Mutex::Recursive};
    std::vector<CStreamTexture*> commits_;
    std::vector<quarra::RefPtr<quarra::CMaterial>> userMaterials_;
    kzf::Mutex tableLock_{kzf::Mutex::Recursive};
    std::vector<CStreamTexture*> table_;
    std::atomic<uint64_t> streamedSize_{0};

    kzf::Mutex noticesLock_;
    std::vector<Notice> notices_;
};
