// The 8-bit XML pull reader against libxml2's xmlTextReader on the same 4 MiB document of
// attribute blocks held in memory. Each side walks every node and every attribute's name and
// value. The wide reader runs for information.
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/IReadFile.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <string>

namespace {

// Scene-node attribute blocks as the attribute writer lays them out, repeated to 4 MiB.
const std::string& Document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\"?>\r\n<scene>\r\n";
        char block[1024];
        for (int i = 0; d.size() < (4u << 20); ++i) {
            // Each block has 10 elements and 18 attributes: two on the node and two on each of the
            // eight values. The &amp; makes every Name value need entity decoding.
            std::snprintf(block, sizeof block,
                          "\t<node type=\"mesh\" id=\"%d\">\r\n"
                          "\t\t<attributes>\r\n"
                          "\t\t\t<string name=\"Name\" value=\"building_%d &amp; roof\" />\r\n"
                          "\t\t\t<int name=\"Id\" value=\"%d\" />\r\n"
                          "\t\t\t<vector3d name=\"Position\" value=\"%d.250000, 12.500000, -%d.750000\" />\r\n"
                          "\t\t\t<vector3d name=\"Rotation\" value=\"0.000000, 90.000000, 0.000000\" />\r\n"
                          "\t\t\t<vector3d name=\"Scale\" value=\"1.000000, 1.000000, 1.000000\" />\r\n"
                          "\t\t\t<bool name=\"Visible\" value=\"true\" />\r\n"
                          "\t\t\t<float name=\"LodDistance\" value=\"%d.5\" />\r\n"
                          "\t\t\t<colorf name=\"Tint\" value=\"0.8, 0.7, 0.6, 1.0\" />\r\n"
                          "\t\t</attributes>\r\n"
                          "\t</node>\r\n",
                          i, i, i * 7, i % 1000, i % 500, 100 + i % 50);
            d += block;
        }
        d += "</scene>\r\n";
        return d;
    }();
    return doc;
}

// The same walk for both character widths. Creating and destroying the reader is timed too, as it
// is on the libxml2 side.
template <class C>
void QuarraReader(benchmark::State& state) {
    const std::string& doc = Document();
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(doc.data(), int32_t(doc.size()), "scene.xml", false);
    size_t attributes = 0, nodes = 0, checksum = 0;
    for (auto _ : state) {
        file->seek(0);
        quarra::RefPtr<quarra::CXMLReaderImpl<C>> reader(new quarra::CXMLReaderImpl<C>(file.get()));
        attributes = nodes = 0;
        while (reader->read()) {
            ++nodes;
            // Each node read counts, including end tags and any text reported, but attributes are
            // taken from elements only.
            if (reader->getNodeType() != quarra::EXN_ELEMENT) continue;
            int32_t count = reader->getAttributeCount();
            for (int32_t i = 0; i < count; ++i) {
                // Reading the first character of both strings makes the reader deliver them; an
                // empty value just adds its terminator, 0. The sum runs on over all iterations and
                // only keeps the reads alive.
                checksum += size_t(reader->getAttributeName(i)[0]) + size_t(reader->getAttributeValue(i)[0]);
                ++attributes;
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    // Bytes are those of the 8-bit document for the wide reader as well, so all three rates share
    // one scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["nodes"] = double(nodes);
    state.counters["attributes"] = double(attributes);
}

void LibXml2TextReader(benchmark::State& state) {
    const std::string& doc = Document();
    size_t attributes = 0, nodes = 0, checksum = 0;
    for (auto _ : state) {
        xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), int(doc.size()), "scene.xml", nullptr, 0);
        if (!reader) {
            state.SkipWithError("xmlReaderForMemory failed");
            return;
        }
        attributes = nodes = 0;
        // 1 means that a node was read, 0 the end and -1 an error, so a parse error ends the walk
        // just as the end does; the counters would show it as too few nodes.
        while (xmlTextReaderRead(reader) == 1) {
            ++nodes;
            if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
            // The first call moves from the element to its first attribute. Afterwards the cursor
            // rests on the last one, and the next xmlTextReaderRead goes on from the owning
            // element.
            while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
                checksum += size_t(xmlTextReaderConstName(reader)[0]) + size_t(xmlTextReaderConstValue(reader)[0]);
                ++attributes;
            }
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["nodes"] = double(nodes);
    state.counters["attributes"] = double(attributes);
}

// The explicit names replace the function names in the results, and the bench-pair line below
// refers to them, so rename them together.
BENCHMARK(QuarraReader<char>)->Name("XmlWalk/CXMLReaderUTF8")->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2TextReader)->Name("XmlWalk/libxml2_xmlTextReader")->Unit(benchmark::kMillisecond);
BENCHMARK(QuarraReader<wchar_t>)->Name("XmlWalk/CXMLReader_wide")->Unit(benchmark::kMillisecond);
// bench-pair: XmlWalk/CXMLReaderUTF8 vs XmlWalk/libxml2_xmlTextReader >= 1.5

} // namespace

BENCHMARK_MAIN();
