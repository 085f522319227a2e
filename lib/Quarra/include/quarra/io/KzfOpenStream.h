#pragma once
// STAND-IN for the engine file system's open routine and its name table, which belong to the
// engine file system (CKzfFileSystem). Only what the engine's read and write files need:
// the name table (logical name to stored name), the framework open modes and the checksum
// check. The file system replaces this header and its source; its own routine keeps the same
// behaviour (and adds the working-directory stripping and the checksum lists that fill the
// table).
#include <cstdint>

namespace kzf {
class FileStream;
}

namespace quarra {

// The framework modes the engine's files open with.
inline constexpr uint32_t kOpenModeRead = 2049;   // read, alternate folders first
inline constexpr uint32_t kOpenModeAppend = 6;    // write, append
inline constexpr uint32_t kOpenModeCreate = 26;   // write, truncate, create

// Opens name with the framework mode. When the name table holds the name (after a leading
// "./" or ".\"), the stored name is opened instead and outRedirected is set. With verify, a
// file that the framework's checksum registry lists under the requested name must match its
// CRC-32: otherwise "Corrupted file" is logged, the stream closed and false returned.
bool openStream(kzf::FileStream& stream, const char* name, uint32_t mode, bool* outRedirected, bool verify);

// The name table: opening logicalName opens storedName.
void setStoredName(const char* logicalName, const char* storedName);
void clearStoredNames();

} // namespace quarra
