/*
 * Decodes one response output per call from a ResponseReader into the caller's storage, chosen by
 * the output's kind. With apply false it only moves the reader past the field and checks that the
 * field fits, leaving the destination untouched. Text goes into fixed arrays, cut short and
 * NUL-terminated. Blobs and allocated text get heap copies. A field running past the body gives
 * Malformed, and a failed allocation gives NoMemory.
 */
#include "output_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zephost {
namespace {

// Copies at most size - 1 characters, up to the first NUL, and terminates; an empty field
// leaves the destination as it was.
void copyText(char* destination, size_t size, const unsigned char* data, uint16_t length) {
    // For example, with size 9 and the 10-byte field "ABCDEFGHIJ", limit is 8 and no NUL is found,
    // so "ABCDEFGH" is stored. A field "AB\0" stops at its NUL and stores "AB".
    if (length == 0 || size == 0) return;
    const size_t limit = std::min<size_t>(length, size - 1);
    const void* nul = std::memchr(data, 0, limit);
    const size_t count = nul ? size_t(static_cast<const unsigned char*>(nul) - data) : limit;
    std::memcpy(destination, data, count);
    destination[count] = '\0';
}

bool readText(ResponseReader& reader, char* destination, size_t size, bool apply) {
    const unsigned char* data;
    uint16_t length;
    if (!reader.field(data, length)) return false;
    if (apply) copyText(destination, size, data, length);
    return true;
}

// Each half is limited by the size of its own array. The second half is read only if the first one
// fit.
bool readTextPair(ResponseReader& reader, ZepTextPair* pair, bool apply) {
    return readText(reader, pair->first, sizeof pair->first, apply) &&
           readText(reader, pair->second, sizeof pair->second, apply);
}

// Bytes beyond the capacity of raw->bytes are dropped, and length records only what was kept.
bool readRawBytes(ResponseReader& reader, ZepRawBytes* raw, bool apply) {
    const unsigned char* data;
    uint16_t length;
    if (!reader.field(data, length)) return false;
    if (apply) {
        const uint16_t kept = std::min<uint16_t>(length, sizeof raw->bytes);
        raw->length = kept;
        std::memcpy(raw->bytes, data, kept);
    }
    return true;
}

bool readByte(ResponseReader& reader, unsigned char* destination, bool apply) {
    uint8_t value;
    if (!reader.byteField(value)) return false;
    if (apply) *destination = value;
    return true;
}

// The seventeen members are read in this fixed order. && stops at the first field that does not
// fit. When applying, the members before it are already overwritten and those after it keep their
// old values.
bool readCertRecord(ResponseReader& reader, ZepCertRecord* r, bool apply) {
    return readByte(reader, &r->byte1, apply) && readText(reader, r->text2, sizeof r->text2, apply) &&
           readByte(reader, &r->byte3, apply) && readText(reader, r->text4, sizeof r->text4, apply) &&
           readText(reader, r->text5, sizeof r->text5, apply) && readText(reader, r->text6, sizeof r->text6, apply) &&
           readText(reader, r->text7, sizeof r->text7, apply) && readText(reader, r->text8, sizeof r->text8, apply) &&
           readByte(reader, &r->byte9, apply) && readText(reader, r->text10, sizeof r->text10, apply) &&
           readRawBytes(reader, &r->raw11, apply) && readRawBytes(reader, &r->raw12, apply) &&
           readText(reader, r->text13, sizeof r->text13, apply) &&
           readText(reader, r->text14, sizeof r->text14, apply) && readByte(reader, &r->byte15, apply) &&
           readText(reader, r->text16, sizeof r->text16, apply) && readRawBytes(reader, &r->raw17, apply);
}

// A new blob; length 0 hands over no memory.
DecodeResult storeBlob(ZepBlob* blob, const unsigned char* data, uint16_t length) {
    // Any earlier blob->data is overwritten without being freed. An empty field sets data to null
    // and length to 0.
    unsigned char* copy = nullptr;
    if (length > 0) {
        copy = static_cast<unsigned char*>(std::malloc(length));
        if (!copy) return DecodeResult::NoMemory;
        std::memcpy(copy, data, length);
    }
    blob->data = copy;
    blob->length = length;
    return DecodeResult::Ok;
}

DecodeResult storeReusedBlob(ZepBlob* blob, const unsigned char* data, uint16_t length) {
    unsigned char* held = blob->data;
    if (!held) return storeBlob(blob, data, length);
    if (length == 0) {
        std::free(held);
        blob->data = nullptr;
        blob->length = 0;
        return DecodeResult::Ok;
    }
    // If realloc fails, the old memory is still valid and stays in the blob with its old length.
    auto* resized = static_cast<unsigned char*>(std::realloc(held, length));
    if (!resized) return DecodeResult::NoMemory;
    std::memcpy(resized, data, length);
    blob->data = resized;
    blob->length = length;
    return DecodeResult::Ok;
}

// One byte more than the field, so the text is terminated even when the host left out
// its NUL.
DecodeResult storeAllocatedText(char** place, const unsigned char* data, uint16_t length) {
    // An empty field leaves *place untouched, so whatever the caller put there stays.
    if (length == 0) return DecodeResult::Ok;
    char* text = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!text) return DecodeResult::NoMemory;
    std::memcpy(text, data, length);
    text[length] = '\0';
    *place = text;
    return DecodeResult::Ok;
}

DecodeResult checked(bool ok) { return ok ? DecodeResult::Ok : DecodeResult::Malformed; }

}  // namespace

DecodeResult decodeOutput(ResponseReader& reader, const Output& output, bool apply) {
    // An unwanted output is stepped over as one length-prefixed field, whatever its kind.
    if (!output.place) return checked(reader.skipField());

    switch (output.kind) {
    case OutputKind::TextPair: return checked(readTextPair(reader, static_cast<ZepTextPair*>(output.place), apply));
    case OutputKind::CertRecord:
        return checked(readCertRecord(reader, static_cast<ZepCertRecord*>(output.place), apply));
    case OutputKind::Number: {
        uint16_t value;
        if (!reader.number(value)) return DecodeResult::Malformed;
        if (apply) *static_cast<uint16_t*>(output.place) = value;
        return DecodeResult::Ok;
    }
    case OutputKind::Text: return checked(readText(reader, static_cast<char*>(output.place), output.size, apply));
    default: break;
    }

    const unsigned char* data;
    uint16_t length;
    // The remaining kinds all read one length-prefixed field here. The bounds check happens even
    // when apply is false, so a skipped output can still report Malformed.
    if (!reader.field(data, length)) return DecodeResult::Malformed;
    if (!apply) return DecodeResult::Ok;
    switch (output.kind) {
    case OutputKind::Blob: return storeBlob(static_cast<ZepBlob*>(output.place), data, length);
    case OutputKind::ReusedBlob: return storeReusedBlob(static_cast<ZepBlob*>(output.place), data, length);
    case OutputKind::AllocatedText: return storeAllocatedText(static_cast<char**>(output.place), data, length);
    // Copies min(length, size) bytes. For example, a 20-byte field into a 25-byte destination
    // fills 20 bytes and leaves the last 5 unchanged.
    case OutputKind::Bytes: std::memcpy(output.place, data, std::min(length, output.size)); return DecodeResult::Ok;
    default: return DecodeResult::Ok;
    }
}

}  // namespace zephost
