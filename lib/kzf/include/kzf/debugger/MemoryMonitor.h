#pragma once

namespace kzf {

// The remote debugger's memory monitor: named allocation categories (heaps) that allocators
// report into. Stand-in until the debugger exists: it keeps the category names only.
class MemoryMonitor {
public:
    static constexpr int kMaxCategories = 64;

    // The process monitor (built on first use).
    static MemoryMonitor* GetInstance();

    // Appends a category and returns its index (the number of categories before the call).
    // The name is not copied. Duplicates are not checked. -1 when the table is full.
    int RegisterCategory(const char* name);

    int GetCategoryCount() const;
    // The category's name, or null for an index out of range.
    const char* GetCategoryName(int index) const;

private:
    MemoryMonitor() = default;
};

} // namespace kzf
