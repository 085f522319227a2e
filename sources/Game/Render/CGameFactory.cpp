// STAND-IN for the game's scene factory: see the header.
#include "Game/Render/CGameFactory.h"

#include <algorithm>

CGameFactory* CGameFactory::GetInstance() {
    static CGameFactory instance;
    return &instance;
}

bool CGameFactory::IsSpecialModel(const std::string& file) const {
    return std::find(ordinaryModels.begin(), ordinaryModels.end(), file) == ordinaryModels.end();
}
