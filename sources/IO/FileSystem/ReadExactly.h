#pragma once
#include <cstdint>

class DataFile;

// Reads count bytes from the file; true when exactly that many came.
bool ReadExactly(DataFile* file, void* buffer, int64_t count);
