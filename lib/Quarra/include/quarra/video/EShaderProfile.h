#pragma once
// The stage kinds a shader stage object can be made for. Only the two GLSL ES profiles are ever
// made; the others exist so that dumps of every kind read back by name.
#include <cstdint>

namespace quarra {

enum EShaderProfile : uint32_t {
    ESP_VS_1_1 = 0,
    ESP_VS_2_0 = 1,
    ESP_VS_2_A = 2,
    ESP_VS_3_0 = 3,
    ESP_GLSL_ES_VERTEX = 4,
    ESP_CG_VERTEX = 5,
    ESP_3DS_VERTEX = 6,
    ESP_PS_1_1 = 7,
    ESP_PS_1_2 = 8,
    ESP_PS_1_3 = 9,
    ESP_PS_1_4 = 10,
    ESP_PS_2_0 = 11,
    ESP_PS_2_A = 12,
    ESP_PS_2_B = 13,
    ESP_PS_3_0 = 14,
    ESP_GLSL_ES_FRAGMENT = 15,
    ESP_CG_FRAGMENT = 16,
    ESP_COUNT = 17
};

// Codes below the first fragment profile are vertex profiles.
constexpr bool isVertexShaderProfile(uint32_t profile) {
    return profile < ESP_PS_1_1;
}

// The 17 profile names in code order, then null.
const char* const* getShaderProfileNames();

} // namespace quarra
