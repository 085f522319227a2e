#pragma once
// STAND-IN: texture streaming as the world meets it: the stream-city-textures flag (set by
// World::Init: atlas, light-map and reflection textures of the city are streamed), the notices
// of the city's materials coming and going (kept, with their texture names), Update and the
// flag telling whether the last update did work. The game's texture streaming replaces this
// file and its source.
#include "kzf/thread/Mutex.h"
#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarra {
class CMaterial;
}

class CStreamTextureManager {
public:
    static CStreamTextureManager* GetInstance();

    // The texture family the packs are made for: 0 PC, 1 iOS, 2 DXT, 3 ETC (this platform's
    // is 0).
    int32_t GetTextureFamilyIndex() const { return textureFamily_; }
    void SetTextureFamilyIndex(int32_t family) { textureFamily_ = family; }

    void SetStreamCityTextures(bool on) { streamCity_ = on; }
    bool GetStreamCityTextures() const { return streamCity_; }

    // A city material became resident (kind 0) or left (kind 1). Any thread.
    void OnMaterial(quarra::CMaterial* material, int32_t kind);
    // One step of streaming: nothing to do here.
    void Update() { didWork_ = false; }
    bool DidWork() const { return didWork_; }
    // Tests: as if the last update had (not) done work.
    void SetDidWork(bool didWork) { didWork_ = didWork; }

    struct Notice {
        const quarra::CMaterial* material;
        int32_t kind;
    };
    // The notices since the last take, oldest first.
    std::vector<Notice> TakeNotices();

private:
    int32_t textureFamily_ = 0;
    bool streamCity_ = false;
    bool didWork_ = false;
    kzf::Mutex mutex_;
    std::vector<Notice> notices_;
};
