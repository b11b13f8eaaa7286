// The close marker wherever the reads cut it: alone, after data at a read's end, split over two
// reads at every point (with data before it or not), and followed by data in the same read (data,
// as are 17 bytes equal to it inside a read). What goes on is every byte before the marker, in
// order; a read's end that may begin the marker waits for the next read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuvirIzedizControl/CloseMarkerScan.h"
#include "TestSupport/ByteText.h"

using RuvirIzedizControl::CloseMarkerScan;
using TestSupport::Bytes;
using TestSupport::Text;

namespace
{
    const std::string c_scanMarker = "TcpTranspCmd Disc";

    struct Outcome
    {
        std::string m_data;      // every byte handed on, in order
        int m_markerAfter = -1;  // the read the marker ended (-1: none)
        std::string m_held;      // held back after the last read
    };

    // The reads up to the one the marker ends.
    Outcome Scan(const std::vector<std::string>& reads)
    {
        CloseMarkerScan scan;
        Outcome outcome;
        for (std::size_t i = 0; i < reads.size(); ++i)
        {
            const CloseMarkerScan::Result r = scan.Read(reads[i].empty() ? Utils::ByteArray() : Bytes(reads[i]));
            outcome.m_data += r.m_data.IsEmpty() ? std::string() : Text(r.m_data);
            if (!r.m_marker)
                continue;
            outcome.m_markerAfter = static_cast<int>(i);
            break;  // the connection reads nothing behind the marker
        }
        const Utils::ByteArray held = scan.TakeHeld();
        outcome.m_held = held.IsEmpty() ? std::string() : Text(held);
        return outcome;
    }

    void Expect(const std::vector<std::string>& reads, const std::string& data, int markerAfter,
                const std::string& held = "")
    {
        std::string trace;
        for (const std::string& r : reads)
            trace += "[" + r + "]";
        SCOPED_TRACE(trace);
        const Outcome o = Scan(reads);
        EXPECT_EQ(data, o.m_data);
        EXPECT_EQ(markerAfter, o.m_markerAfter);
        EXPECT_EQ(held, o.m_held);
    }
}

TEST(CloseMarkerScanTest, TheMarkerAloneAfterDataAndFollowedByData)
{
    Expect({c_scanMarker}, "", 0);
    Expect({"data", c_scanMarker}, "data", 1);
    Expect({"data" + c_scanMarker}, "data", 0);
    Expect({"T" + c_scanMarker}, "T", 0);
    Expect({"TcpT" + c_scanMarker}, "TcpT", 0);
    Expect({c_scanMarker + "more"}, c_scanMarker + "more", -1);
    Expect({"data" + c_scanMarker + "more"}, "data" + c_scanMarker + "more", -1);
    Expect({c_scanMarker + c_scanMarker + "x"}, c_scanMarker + c_scanMarker + "x", -1);
    Expect({c_scanMarker + "x", c_scanMarker}, c_scanMarker + "x", 1);
    Expect({"", "data", ""}, "data", -1);
    // Bytes that may begin the marker wait for the next read, which may tell they were data.
    Expect({"dataTcp"}, "data", -1, "Tcp");
    Expect({"dataTcp", "X"}, "dataTcpX", -1);
    Expect({"dataTcpTcpT"}, "dataTcp", -1, "TcpT");
    Expect({"TcpTranspCmd Dis"}, "", -1, "TcpTranspCmd Dis");
}

TEST(CloseMarkerScanTest, TheMarkerSplitOverTwoReadsAtEveryPoint)
{
    for (std::size_t cut = 1; cut < c_scanMarker.size(); ++cut)
    {
        const std::string first = c_scanMarker.substr(0, cut);
        const std::string second = c_scanMarker.substr(cut);
        Expect({first, second}, "", 1);
        Expect({"data" + first, second}, "data", 1);
        Expect({"x", "data" + first, second, "late"}, "xdata", 2);
        // Followed by data in the second read: all of it is data.
        Expect({"data" + first, second + "more"}, "data" + c_scanMarker + "more", -1);
    }
}
