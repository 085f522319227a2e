#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {

class ITexture;
class IVideoDriver;

// The text form of a texture reference in attributes: "<file name>;<texture name>", with
// "<null>" for a texture without a file. Empty for a null texture or driver.
EngineString textureToText(ITexture* texture, IVideoDriver* driver);
// The texture named by such a text: the file name before the first ";", the texture name after
// it; without ";" both are the whole text. Null for an empty text or a null driver.
RefPtr<ITexture> textToTexture(const char* text, IVideoDriver* driver);

} // namespace quarra
