#include "Game/Render/CStreamTextureManager.h"

CStreamTextureManager* CStreamTextureManager::GetInstance() {
    static CStreamTextureManager instance;
    return &instance;
}

void CStreamTextureManager::OnMaterial(quarra::CMaterial* material, int32_t kind) {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    notices_.push_back({material, kind});
}

std::vector<CStreamTextureManager::Notice> CStreamTextureManager::TakeNotices() {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    std::vector<Notice> out;
    out.swap(notices_);
    return out;
}
