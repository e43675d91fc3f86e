// Per-call cost of the pure core: building requests, checking the operator's
// boxes and decoding replies.
#include "console/command_validation.h"
#include "framing/crc16.h"
#include "framing/hex_text.h"
#include "framing/request_frames.h"
#include "reply/reply_decoder.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// A Modbus RTU reply to a read of eight registers takes 3 header bytes, 16 data bytes and 2 CRC
// bytes, 21 in all; a change of the register count in kAwaitedRead needs another reply here.
constexpr std::array<std::uint8_t, 21> kFullRead = {0x01, 0x03, 0x10, 0x0D, 0x80, 0x00, 0x64,
                                                    0x3A, 0x98, 0xFF, 0x85, 0x27, 0x10, 0x00,
                                                    0x00, 0x0F, 0xA0, 0x02, 0xEE, 0x1B, 0xF2};

void BM_BuildRegisterRead(benchmark::State& state)
{
    // DoNotOptimize keeps the compiler from dropping a call whose result is unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::BuildRegisterRead(1, 3, 0, 8));
}
BENCHMARK(BM_BuildRegisterRead);

void BM_CheckSingleRead(benchmark::State& state)
{
    // The same four values as in BM_BuildRegisterRead, here as the operator's text.
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::CheckSingleRead("1", "3", "0", "8"));
}
BENCHMARK(BM_CheckSingleRead);

void BM_CheckSettingWrite(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::CheckSettingWrite(1, "-1.23"));
}
BENCHMARK(BM_CheckSettingWrite);

void BM_RequestText(benchmark::State& state)
{
    // Built outside the loop, so only the conversion to text is timed.
    const rv::RequestFrame frame = rv::BuildRegisterRead(1, 3, 0, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::RequestText(frame.bytes()));
}
BENCHMARK(BM_RequestText);

void BM_Crc16FullRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::Crc16Value(kFullRead));
}
BENCHMARK(BM_Crc16FullRead);

// Shared by both decoding benchmarks and prepared outside their loops, so its cost is in neither
// figure.
const rv::AwaitedCommand kAwaitedRead = rv::AwaitedCommandFor(rv::BuildRegisterRead(1, 3, 0, 8));

void BM_DecodeFullRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::DecodeReply(kFullRead, kAwaitedRead, "0"));
}
BENCHMARK(BM_DecodeFullRead);

void BM_DecodeCorruptRead(benchmark::State& state)
{
    auto corrupt = kFullRead;
    // Flips one bit in the CRC's last byte, 0xF2 to 0xF3, and leaves the data as it was.
    corrupt.back() ^= 0x01;
    for (auto _ : state)
        benchmark::DoNotOptimize(rv::DecodeReply(corrupt, kAwaitedRead, "0"));
}
BENCHMARK(BM_DecodeCorruptRead);

}  // namespace

BENCHMARK_MAIN();
