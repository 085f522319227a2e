// Attribute blocks read back through the XML attribute reader: a scene's worth of node blocks
// (numbers of every kind, texts, flags) in one document held in memory, parsed by the wide
// reader and filled into a container block by block. Compare bytes_per_second between builds.
#include "quarra/io/CAttributes.h"
#include "quarra/io/CXMLAttributesReader.h"
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/IReadFile.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const std::string& Document() {
    // Built once, on the first call, which the benchmark makes before its timed loop. The size is
    // tested before each block, so the text passes 2 MiB by less than one block plus the closing
    // tag.
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\"?>\r\n<scene>\r\n";
        char block[2048];
        for (int i = 0; d.size() < (2u << 20); ++i) {
            // The remainders keep the numbers short while varying them. For i = 1234 the Id is
            // 8638, the position 234.25, 12.5, -234.75, the LOD distance 134.5 and the matrix's x
            // translation 34.
            std::snprintf(block, sizeof block,
                          "<attributes>\r\n"
                          "\t<string name=\"Name\" value=\"building_%d\" />\r\n"
                          "\t<int name=\"Id\" value=\"%d\" />\r\n"
                          "\t<vector3d name=\"Position\" value=\"%d.25, 12.5, -%d.75\" />\r\n"
                          "\t<vector3d name=\"Rotation\" value=\"0, 90, 0\" />\r\n"
                          "\t<vector3d name=\"Scale\" value=\"1, 1, 1\" />\r\n"
                          "\t<bool name=\"Visible\" value=\"true\" />\r\n"
                          "\t<float name=\"LodDistance\" value=\"%d.5\" />\r\n"
                          "\t<float name=\"Far\" value=\"2.5e+06\" />\r\n"
                          "\t<colorf name=\"Tint\" value=\"0.8, 0.7, 0.6, 1\" />\r\n"
                          "\t<matrix name=\"Local\" value=\"1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, %d, 2.5, -3.125, 1\" />\r\n"
                          "</attributes>\r\n",
                          i, i * 7, i % 1000, i % 500, 100 + i % 50, i % 300);
            d += block;
        }
        d += "</scene>\r\n";
        return d;
    }();
    return doc;
}

void BM_AttributeBlocks(benchmark::State& state) {
    const std::string& doc = Document();
    // The text belongs to the static string, which outlives the file, so no block is handed over
    // for deletion.
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(doc.data(), int32_t(doc.size()), "scene.xml", false);
    quarra::RefPtr<quarra::CAttributes> attributes(new quarra::CAttributes());
    size_t blocks = 0;
    for (auto _ : state) {
        // One file object serves all iterations, so it has to be rewound before a new reader
        // starts on it.
        file->seek(0);
        quarra::RefPtr<quarra::IXMLReader> reader(new quarra::CXMLReader(file.get()));
        quarra::RefPtr<quarra::CXMLAttributesReader> blockReader(
            new quarra::CXMLAttributesReader(reader.get(), false));
        // Reset on each pass, so the counter reports the blocks of one pass. A change in it
        // between builds means that the byte rates no longer describe the same work.
        blocks = 0;
        while (blockReader->read(attributes.get()) && attributes->getAttributeCount() > 0) ++blocks;
        benchmark::DoNotOptimize(attributes->getFloat("Far"));
    }
    state.counters["blocks"] = double(blocks);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

} // namespace

BENCHMARK(BM_AttributeBlocks)->Unit(benchmark::kMillisecond);

// A main of its own, so that the platform object exists before the benchmarks run and outlives
// them. Initialize takes argc by address because it removes the flags it recognises.
int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
