/*
 * Packs and unpacks the worker's 12-byte progress block with explicit byte shifts, so the layout
 * is little-endian whatever the host's byte order.
 */
#include "bulkup/program/progress_message.h"

namespace bulkup {
namespace {

void put32(unsigned char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get32(const unsigned char* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

std::array<unsigned char, kProgressMessageSize> encodeProgress(int status, int nextChunk, int totalChunks) {
    std::array<unsigned char, kProgressMessageSize> block{};
    // Negative values keep their two's-complement bits through the unsigned cast: -2 is written as
    // FE FF FF FF.
    put32(block.data(), static_cast<uint32_t>(status));
    put32(block.data() + 4, static_cast<uint32_t>(nextChunk));
    put32(block.data() + 8, static_cast<uint32_t>(totalChunks));
    return block;
}

std::optional<ProgressMessage> decodeProgress(const unsigned char* data, std::size_t size) {
    if (!data || size != kProgressMessageSize) return std::nullopt;
    ProgressMessage message;
    // Only the low 16 bits of the status field are kept and read as signed, so a field of FE FF 00
    // 00 still decodes as -2.
    message.status = static_cast<int16_t>(static_cast<uint16_t>(get32(data) & 0xFFFF));
    message.nextChunk = static_cast<int32_t>(get32(data + 4));
    message.totalChunks = static_cast<int32_t>(get32(data + 8));
    return message;
}

}  // namespace bulkup
