/*
 * Decodes JPEG data from memory with libjpeg and works out how the fixed image window shows the
 * result. decodeJpeg wires a custom error handler and a memory source into a heap-held Decoder,
 * whose run() guards the whole decode with setjmp. A library error is shown in a box and jumps
 * back there, so run() returns false, and the Decoder's destructor then releases the library
 * state. The viewport and scroll helpers are plain arithmetic on the image size.
 */
#include "epayment/dialogs/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/ui/ui.h"

namespace epayment::dialogs {

namespace {

constexpr std::size_t kPiece = 4096;
constexpr const char* kCaption = "JPEG Error";
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// manager must stay the first member: the library holds only a pointer to it, and the callbacks
// cast that pointer back to the whole MemorySource.
struct MemorySource {
    jpeg_source_mgr manager{};
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    std::size_t offset = 0;
};

// In the same way, err points at manager, and the callbacks cast it back to reach escape and
// warned.
struct ErrorHandler {
    jpeg_error_mgr manager{};
    std::jmp_buf escape{};
    bool warned = false;
};

void showLibraryMessage(j_common_ptr info, uint32_t icon) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    platform::ui::messageBox(kCaption, text, platform::ui::MB_OK | icon);
}

void onError(j_common_ptr info) {
    showLibraryMessage(info, platform::ui::MB_ICONERROR);
    // This replaces the library's default error exit, which would end the program; the jump lands
    // at run()'s setjmp.
    std::longjmp(reinterpret_cast<ErrorHandler*>(info->err)->escape, 1);
}

void onMessage(j_common_ptr info, int level) {
    // Warnings arrive with a negative level. Every warning is still counted, but only the first of
    // a decode is shown.
    if (level >= 0) return;  // trace messages
    auto* handler = reinterpret_cast<ErrorHandler*>(info->err);
    ++info->err->num_warnings;
    if (handler->warned) return;
    handler->warned = true;
    showLibraryMessage(info, platform::ui::MB_ICONWARNING);
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    // Once all data have been handed over, a fake end-of-image marker lets the library finish a
    // truncated image instead of failing. Returning TRUE says that data are available, so the
    // source never suspends.
    if (source->offset >= source->length) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    // 10000 bytes go out as pieces of 4096, 4096 and 1808.
    const std::size_t piece = std::min(kPiece, source->length - source->offset);
    source->manager.next_input_byte = source->data + source->offset;
    source->manager.bytes_in_buffer = piece;
    source->offset += piece;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    // A skip past the buffered bytes keeps refilling. Once the data run out, each refill gives the
    // two marker bytes, so the loop still ends. A count of 0 or less skips nothing.
    while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        fillInput(info);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void termSource(j_decompress_ptr) {}

// Everything that must survive a longjmp lives outside the function that calls setjmp.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorHandler errors;
    MemorySource source;
    std::vector<uint8_t> line;
    DecodedImage image;
    bool created = false;

    ~Decoder() {
        if (created) jpeg_destroy_decompress(&info);
    }

    bool run() {
        // setjmp returns 0 now and non-zero when onError jumps back. Locals are unreliable after
        // such a jump, which is why every value lives in members.
        if (setjmp(errors.escape)) return false;
        jpeg_create_decompress(&info);
        // This flag tells the destructor that there is library state to destroy.
        created = true;
        source.manager.init_source = initSource;
        source.manager.fill_input_buffer = fillInput;
        source.manager.skip_input_data = skipInput;
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.term_source = termSource;
        info.src = &source.manager;
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        const int components = info.output_components;
        if (components != 1 && components != 3) {
            jpeg_abort_decompress(&info);
            return false;
        }
        image.width = static_cast<int>(info.output_width);
        image.height = static_cast<int>(info.output_height);
        // Output rows are always 3 bytes per pixel: a grey image 480 pixels wide reads 480-byte
        // lines into 1440-byte rows.
        const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
        try {
            image.rgb.assign(rowBytes * static_cast<std::size_t>(image.height), 0);
            line.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(components), 0);
        } catch (const std::bad_alloc&) {
            platform::ui::messageBox(kCaption, "JpegFile :\nOut of memory",
                                     platform::ui::MB_OK | platform::ui::MB_ICONERROR);
            jpeg_abort_decompress(&info);
            return false;
        }
        while (info.output_scanline < info.output_height) {
            // The row is taken before the read, because the read advances output_scanline.
            const std::size_t row = info.output_scanline;
            JSAMPROW rows[1] = {line.data()};
            jpeg_read_scanlines(&info, rows, 1);
            uint8_t* out = image.rgb.data() + row * rowBytes;
            if (components == 3) {
                std::copy(line.begin(), line.end(), out);
            } else {
                for (int x = 0; x < image.width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = line[x];
            }
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

}  // namespace

std::optional<DecodedImage> decodeJpeg(const uint8_t* data, std::size_t length) {
    if (!data || length == 0) {
        platform::ui::messageBox(kCaption, "Invalid input buffer", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
        return std::nullopt;
    }
    auto decoder = std::make_unique<Decoder>();
    // The error manager is set before the library state is created, as jpeg_create_decompress
    // requires.
    decoder->info.err = jpeg_std_error(&decoder->errors.manager);
    decoder->errors.manager.error_exit = onError;
    decoder->errors.manager.emit_message = onMessage;
    decoder->source.data = data;
    decoder->source.length = length;
    if (!decoder->run()) return std::nullopt;
    return std::move(decoder->image);
}

ImageViewport imageViewport(int width, int height, int scrollPosition) {
    ImageViewport view;
    // A 300-wide image shows all 300 columns starting at x 90; an 800-wide one shows columns 160
    // to 639 starting at x 0.
    if (width <= kImageWindowWidth) {
        view.columns = width;
        view.left = (kImageWindowWidth - width) / 2;
    } else {
        view.columns = kImageWindowWidth;
        view.firstColumn = (width - kImageWindowWidth) / 2;
    }
    // With height 500, scrollMax is 187, and a position of 250 is clamped to row 187.
    if (height > kImageWindowHeight) {
        view.scrollEnabled = true;
        view.scrollMax = height - kImageWindowHeight;
        view.firstRow = std::clamp(scrollPosition, 0, view.scrollMax);
        view.rows = kImageWindowHeight;
    } else {
        view.rows = height;
    }
    return view;
}

// Height 1000 gives 20-row lines and 200-row pages; any height under 100 gives 1-row lines.
int scrollLine(int height) { return std::max(1, height / 50); }
int scrollPage(int height) { return 10 * scrollLine(height); }

}  // namespace epayment::dialogs
