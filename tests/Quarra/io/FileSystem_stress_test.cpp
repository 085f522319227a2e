// Threads opening files through one engine file system while another adds and removes an
// archive and loads checksum lists into the name table.
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/ChecksumListFormat.h"

#include "ArchiveTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using quarra::CKzfFileSystem;
using quarra::IReadFile;
using quarra::RefPtr;

namespace {

TEST(FileSystemStress, OpensWhileArchivesAndListsChange) {
    kztest::TempDir dir;
    constexpr int kFiles = 8;
    std::string pakArgs;
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(iotest::put(dir.path(), "zipsrc/z" + n + ".txt", "zip " + n));
        ASSERT_TRUE(iotest::put(dir.path(), "folder/f" + n + ".txt", "folder " + n));
        ASSERT_TRUE(iotest::put(dir.path(), "paksrc/p" + n, "pack " + n));
        pakArgs += " p" + n + ".txt=" + kztest::shellQuote(dir.file("paksrc/p" + n));
    }
    const std::string zip = dir.file("files.zip"), pak = dir.file("files.pak"), list = dir.file("files.lst");
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(dir.file("zipsrc")) + " && zip -q -r -0 " + kztest::shellQuote(zip) + " ."), 0);
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + iotest::tool("pack_file.py") + " " + kztest::shellQuote(pak) + pakArgs), 0);
    // Logical names whose stored file is a plain file without a scrambled header would read
    // altered; the readers only check that they open and have the stored size.
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + iotest::tool("checksum_list.py") + " write " +
                          kztest::shellQuote(list) + " " + kztest::shellQuote(dir.file("folder/f0.txt")) +
                          " stress-logical.bin auto"),
              0);

    RefPtr<CKzfFileSystem> fs(new CKzfFileSystem(nullptr));
    ASSERT_TRUE(fs->addZipFileArchive(zip.c_str(), false, false, 2));
    ASSERT_TRUE(fs->addFolderFileArchive(dir.file("folder").c_str(), false, false));

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            uint32_t x = uint32_t(t) * 2654435761u + 7;
            for (int round = 0; round < 300 && !stop.load(std::memory_order_relaxed); ++round) {
                x = x * 1664525u + 1013904223u;
                const std::string n = std::to_string((x >> 8) % kFiles);
                if (iotest::readAll(fs->createAndOpenFile(("z" + n + ".txt").c_str()).get()) != "zip " + n) wrong++;
                if (iotest::readAll(fs->createAndOpenFile(("f" + n + ".txt").c_str()).get()) != "folder " + n) wrong++;
                if (!fs->existFile(("f" + n + ".txt").c_str())) wrong++;
                // The archive that comes and goes: present or not, never half there.
                if (RefPtr<IReadFile> p = fs->createAndOpenFile(("p" + n + ".txt").c_str()))
                    if (iotest::readAll(p.get()) != "pack " + n) wrong++;
                if (fs->getAbsolutePath(("z" + n + ".txt").c_str()) != ("z" + n + ".txt").c_str()) wrong++;
                if (RefPtr<IReadFile> logical = quarra::createReadFile("stress-logical.bin"))
                    if (logical->getSize() != int32_t(std::string("folder 0").size())) wrong++;
            }
        });
    }
    std::thread changer([&] {
        for (int round = 0; round < 40; ++round) {
            if (!fs->addPakFileArchive(pak.c_str(), false, false)) wrong++;
            if (!fs->loadChecksumList(list.c_str(), quarra::kChecksumListKey)) wrong++;
            if (!fs->removeFileArchive(pak.c_str())) wrong++;
            fs->releaseSpareHandles();
        }
    });
    changer.join();
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
