#pragma once
// Reading the world's streaming reports back out of a log.
#include <cstdio>
#include <string>

namespace gametest {

// The sums of what the log's streaming reports of a city part told since `from` (a position in
// the log's text): segments, batches and finer levels of detail, each in and out.
struct Streamed {
    int segmentsIn = 0, segmentsOut = 0, batchesIn = 0, batchesOut = 0, finerIn = 0, finerOut = 0, reports = 0;
};

inline Streamed StreamedSince(const std::string& log, size_t from, const std::string& part) {
    Streamed sum;
    const std::string head = "World: city part " + part + " streamed ";
    for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
        Streamed one;
        if (std::sscanf(log.c_str() + at + head.size(),
                        "%d segments in and %d out, %d batches in and %d out, %d finer levels of detail in and %d out",
                        &one.segmentsIn, &one.segmentsOut, &one.batchesIn, &one.batchesOut, &one.finerIn,
                        &one.finerOut) != 6)
            continue;
        sum.segmentsIn += one.segmentsIn;
        sum.segmentsOut += one.segmentsOut;
        sum.batchesIn += one.batchesIn;
        sum.batchesOut += one.batchesOut;
        sum.finerIn += one.finerIn;
        sum.finerOut += one.finerOut;
        ++sum.reports;
    }
    return sum;
}

} // namespace gametest
