// zorid3/kinds.hpp: frame kinds, described as data.
//
// Which kind a frame is comes from a table of identifiers.  Each kind lists
// its fields in order, each with a name and a form; one routine (decode)
// decodes any frame from its kind's description, and a writer (the JSON and
// the listing of zorid3-dump) walks the same description.  Field names are
// the names a writer shows ("texts", "description", "lang", "url", ...).
//
// SKELETON: the types are settled; the bodies are filled in by the kinds'
// implementation (do not rely on the stubs' results).
#ifndef ZORID3_KINDS_HPP
#define ZORID3_KINDS_HPP

#include "bytes.hpp"
#include "reader.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorid3 {

enum class frame_kind : uint8_t {
    text,         // T*** (TXXX: description, then values)
    user_text,    // TXXX
    url,          // W***
    user_url,     // WXXX
    comment,      // COMM
    lyrics,       // USLT
    synced_lyrics,  // SYLT
    picture,      // APIC, PIC
    object,       // GEOB
    unique_id,    // UFID
    private_data, // PRIV
    popularimeter,  // POPM
    play_count,   // PCNT
    volume,       // RVA2
    volume_v23,   // RVAD (raw values)
    chapter,      // CHAP
    toc,          // CTOC
    people,       // IPLS, TIPL, TMCL
    unknown,      // everything else: raw bytes
};

// How a field is stored.
enum class field_form : uint8_t {
    encoding,       // the text encoding byte (0 to 3)
    text,           // text in the frame's encoding, up to a terminator
    text_values,    // text in the frame's encoding to the end, split into values by the text rules
    text_to_end,    // one text in the frame's encoding to the end (USLT's)
    latin1,         // ISO-8859-1 up to a zero byte
    latin1_to_end,  // ISO-8859-1 to the end (a URL)
    language,       // three ISO-8859-1 bytes
    image_format,   // three ISO-8859-1 bytes (ID3v2.2 PIC)
    uint8,
    uint16,
    uint32,
    counter,        // a big-endian integer of any length to the end (PCNT, POPM)
    bytes,          // bytes to the end
    child_ids,      // CTOC: a count byte, then that many ISO-8859-1 element ids
    toc_flags,      // CTOC: top-level (0x02) and ordered (0x01) flags
    people,         // text values to the end, read as role and name pairs
    channels,       // RVA2: channels to the end
    sync_lines,     // SYLT: text and time pairs to the end
    frames,         // embedded frames to the end
};

struct field_spec {
    const char *name;  // what a writer calls it: "texts", "description", "lang", ...
    field_form form;
};

struct kind_spec {
    frame_kind kind;
    const field_spec *fields;
    size_t count;
};

// The description of a frame's kind, by its (ID3v2.3) identifier.
inline const kind_spec &kind_of(frame_id id) noexcept {
    (void)id;
    static constexpr kind_spec unknown_kind{frame_kind::unknown, nullptr, 0};
    return unknown_kind;
}

struct channel {
    uint8_t type = 0;   // 1 master volume, 2 front right, ...
    double gain = 0;    // dB: a signed 16-bit value / 512
    double peak = 0;    // fraction of full scale (0 when no peak is stored)
    unsigned peak_bits = 0;
};

struct sync_line {
    std::string text;
    uint32_t time = 0;
};

struct decoded_frame;

// One field's value: which members hold it follows from spec->form.
struct field_value {
    const field_spec *spec = nullptr;
    std::vector<std::string> texts;   // text, text_values, text_to_end, latin1, latin1_to_end, language,
                                      // image_format, child_ids: the value(s), UTF-8
    uint64_t number = 0;              // uint8, uint16, uint32, encoding, toc_flags; counter when it fits
    std::string big_number;           // counter above 64 bits: decimal; empty otherwise
    bool present = true;              // false: the frame ended before this field (POPM without a count)
    byte_view bytes;                  // bytes: a view into the frame's data
    std::vector<std::pair<std::string, std::string>> people;  // role, name
    std::vector<channel> channels;
    std::vector<sync_line> lines;
    std::vector<decoded_frame> frames;  // embedded, decoded
    std::vector<owned_frame> embedded;  // the embedded frames' bytes, which `frames` view
};

struct decoded_frame {
    raw_frame frame;  // identifier, flags, what the walk undid; data stays the caller's (or `embedded`'s)
    const kind_spec *kind = nullptr;
    std::vector<field_value> fields;  // in the order of kind->fields
    bool damaged = false;             // the data ended inside a field that must be there, or could not be decoded
                                      // (an encrypted frame, compressed data that did not inflate): fields hold
                                      // what was read; the raw bytes are frame.data
    // The field of that name, or null.
    const field_value *field(std::string_view name) const noexcept {
        for (const field_value &f : fields) {
            if (f.spec != nullptr && name == f.spec->name) return &f;
        }
        return nullptr;
    }
};

// Decodes one frame by its kind's description.  Views in the result (bytes
// fields, frame.data) point into frame.data, which the caller keeps alive.
// Embedded frames are read with read_embedded and decoded in turn, to
// options.max_depth.
inline decoded_frame decode(const raw_frame &frame, frame_sizes sizes = frame_sizes::synchsafe,
                            const read_options &options = {}) {
    (void)sizes;
    (void)options;
    decoded_frame out;
    out.frame = frame;
    out.kind = &kind_of(frame.id);
    return out;
}

}  // namespace zorid3

#endif  // ZORID3_KINDS_HPP
