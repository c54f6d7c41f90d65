// The run-length decoder of PCX scan lines, against known byte runs and a plain reference
// decoder written out here one byte at a time.
#include <gtest/gtest.h>

#include <random>

#include "FastPaths.h"
#include "PcxFixture.h"
#include "Pcxctrl.h"

using namespace pcxtest;

namespace {

// What Decode_Row appends to an empty stream for the given input and count.
Bytes DecodeOnce(const Bytes& encoded, int count) {
    BytesStream source(encoded);
    TDecoder256 decoder;
    TMemoryStream dest;
    decoder.Decode_Row(&source, count, &dest);
    EXPECT_EQ(dest.GetPosition(), dest.GetSize());
    const auto* p = static_cast<const uint8_t*>(dest.Memory());
    return Bytes(p, p + dest.GetSize());
}

struct RowCase {
    const char* name;
    Bytes encoded;
    int count;
    Bytes decoded;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeRowCases : public testing::TestWithParam<RowCase> {};

TEST_P(DecodeRowCases, WritesTheDecodedBytesOnTheFastAndThePlainPath) {
    for (bool plain : {false, true}) {
        fast_paths::PlainScope path(plain);
        EXPECT_EQ(DecodeOnce(GetParam().encoded, GetParam().count), GetParam().decoded)
            << (plain ? "plain path" : "fast path");
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownRuns, DecodeRowCases,
    testing::Values(
        // Run of 3 x 41, literal 42, empty run (C0 consumes 07), literal 05.
        RowCase{"worked_example",
                {0xC3, 0x41, 0x42, 0xC0, 0x07, 0x05},
                5,
                {0x41, 0x41, 0x41, 0x42, 0x05}},
        RowCase{"literals_below_C0", {0x00, 0x7F, 0xBF, 0x01}, 4, {0x00, 0x7F, 0xBF, 0x01}},
        // A byte of C0 or more can only be given as a run of one.
        RowCase{"value_above_BF_as_run_of_one", {0xC1, 0xC0, 0xC1, 0xFF}, 2, {0xC0, 0xFF}},
        RowCase{"longest_run", {0xFF, 0x09}, 63, Bytes(63, 0x09)},
        // The run is written in full even though only 2 bytes were asked for.
        RowCase{"run_past_count_written_in_full", {0xC5, 0x33, 0x44}, 2, Bytes(5, 0x33)},
        RowCase{"empty_runs_write_nothing", {0xC0, 0xAA, 0xC0, 0xC0, 0x11}, 1, {0x11}},
        // Nine literals then a run: the literal-group path stops at the run code.
        RowCase{"literals_then_run",
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xC2, 0xEE, 10},
                12,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 10}}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(DecodeRow, NextLineStartsAfterTheRunThatCrossedTheEnd) {
    // Line 1 asks for 4 bytes and gets a run of 6; line 2 starts with the byte after the value.
    const Bytes encoded = {0xC6, 0x07, 0x01, 0x02, 0x03, 0x04};
    BytesStream source(encoded);
    TDecoder256 decoder;
    TMemoryStream first, second;
    decoder.Decode_Row(&source, 4, &first);
    decoder.Decode_Row(&source, 4, &second);
    EXPECT_EQ(first.GetSize(), 6);
    const auto* p = static_cast<const uint8_t*>(second.Memory());
    EXPECT_EQ(Bytes(p, p + second.GetSize()), (Bytes{1, 2, 3, 4}));
}

TEST(DecodeRow, WritesAtThePositionAsAStreamWriteWould) {
    const Bytes encoded = {0xC3, 0x41};
    BytesStream source(encoded);
    TDecoder256 decoder;
    TMemoryStream dest;
    dest.WriteBuffer("\x09\x09", 2);
    dest.SetPosition(4);  // past the end: the gap reads as zeros
    decoder.Decode_Row(&source, 3, &dest);
    const auto* p = static_cast<const uint8_t*>(dest.Memory());
    EXPECT_EQ(Bytes(p, p + dest.GetSize()), (Bytes{9, 9, 0, 0, 0x41, 0x41, 0x41}));
    EXPECT_EQ(dest.GetPosition(), 7);
}

TEST(DecodeRow, RunCodeAndValueSplitAcrossARefill) {
    // 1023 literals fill the first buffer up to its last byte, which is the run code; its
    // value is the first byte of the second buffer.
    Bytes encoded(1023, 0x01);
    encoded.push_back(0xC5);
    encoded.push_back(0x77);
    encoded.push_back(0x02);
    Bytes expected(1023, 0x01);
    expected.insert(expected.end(), 5, 0x77);
    expected.push_back(0x02);
    EXPECT_EQ(DecodeOnce(encoded, 1029), expected);
}

TEST(DecodeRow, DataEndingBeforeTheCountIsAStreamReadError) {
    const std::vector<Bytes> truncated = {{}, {0x01, 0x02}, {0xC4}, Bytes(1024, 0x05)};
    for (const Bytes& encoded : truncated) {
        BytesStream source(encoded);
        TDecoder256 decoder;
        TMemoryStream dest;
        try {
            decoder.Decode_Row(&source, 1025, &dest);
            ADD_FAILURE() << "no error for " << encoded.size() << " bytes";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
        }
    }
}

TEST(DecodeRow, ReadsTheSourceThroughTheBufferOnly) {
    Bytes encoded(5000);
    for (size_t i = 0; i < encoded.size(); ++i) encoded[i] = uint8_t(i % 0xC0);
    RecordingStream source(encoded);
    TDecoder256 decoder;
    TMemoryStream dest;
    decoder.Decode_Row(&source, 5000, &dest);
    ASSERT_EQ(source.reads.size(), 5u);  // 4 full buffers and the last 904 bytes
    for (const auto& read : source.reads) EXPECT_EQ(read.count, 1024);
}

// One byte at a time, as the format describes it.
Bytes ReferenceDecodeLine(const Bytes& encoded, size_t& pos, int count) {
    Bytes out;
    while (int(out.size()) < count) {
        const uint8_t b = encoded.at(pos++);
        if (b < 0xC0) {
            out.push_back(b);
        } else {
            const uint8_t v = encoded.at(pos++);
            out.insert(out.end(), b & 0x3F, v);
        }
    }
    return out;
}

// Random mixtures of literal stretches, short and long runs, empty runs and values of C0 or
// more, cut into lines of random lengths, so that lines, runs and stretches of bytes of C0 or
// more meet buffer refills and the decoder's 64-byte windows at every offset.
TEST(DecodeRow, AgreesWithTheReferenceOnRandomStreamsOnTheFastAndThePlainPath) {
    std::mt19937 random(12345);
    for (int trial = 0; trial < 40; ++trial) {
        // Half the trials run the plain twin of the processor-specific scan.
        fast_paths::PlainScope path(trial % 2 == 1);
        Bytes encoded;
        while (encoded.size() < 20000) {
            switch (random() % 5) {
                case 0:  // a stretch of literals
                    for (int k = random() % 40; k > 0; --k) encoded.push_back(random() % 0xC0);
                    break;
                case 1:  // a run of any length, empty ones included
                    encoded.push_back(uint8_t(0xC0 + random() % 64));
                    encoded.push_back(uint8_t(random()));
                    break;
                case 2:  // short runs as writers emit for single bytes of C0 or more
                    encoded.push_back(0xC1);
                    encoded.push_back(uint8_t(0xC0 + random() % 64));
                    break;
                case 3:  // runs whose values are 0xC0 or more, back to back: codes and
                         // values alternate over a long stretch of such bytes
                    for (int k = random() % 40; k > 0; --k) {
                        encoded.push_back(uint8_t(0xC0 + random() % 64));
                        encoded.push_back(uint8_t(0xC0 + random() % 64));
                    }
                    break;
                default:  // a long literal stretch
                    for (int k = 0; k < 200; ++k) encoded.push_back(random() % 0xC0);
            }
        }
        BytesStream source(encoded);
        TDecoder256 decoder;
        size_t referencePos = 0;
        for (int line = 0; line < 200; ++line) {
            const int count = 1 + int(random() % 300);
            Bytes expected;
            try {
                expected = ReferenceDecodeLine(encoded, referencePos, count);
            } catch (const std::out_of_range&) {
                break;  // the reference ran out of input: enough lines for this trial
            }
            TMemoryStream dest;
            decoder.Decode_Row(&source, count, &dest);
            const auto* p = static_cast<const uint8_t*>(dest.Memory());
            ASSERT_EQ(Bytes(p, p + dest.GetSize()), expected)
                << "trial " << trial << (trial % 2 ? " (plain path)" : " (fast path)") << " line "
                << line;
        }
    }
}

}  // namespace
