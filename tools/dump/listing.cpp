// The listing for people: each file's name, each tag's version and length,
// then one line a frame, in file order, with its identifier, description and
// value, all in UTF-8 with control characters escaped.
#include <cstring>

#include "dump.h"

namespace dump {

namespace {

constexpr char hex[] = "0123456789abcdef";

void put_hex_byte(std::string &out, unsigned char b) {
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
}

void put_values(std::string &out, const zorid3::text &t) {
    if (t.user_defined) {
        put_terminal(out, t.description);
        out += " = ";
    }
    for (size_t i = 0; i < t.values.size(); ++i) {
        if (i > 0) out += " | ";
        put_terminal(out, t.values[i]);
    }
}

// A frame whose data stays packed: what it is and its size.  Out of line:
// few frames are packed.
[[gnu::noinline, gnu::cold]] void put_packed(std::string &out, const zorid3::frame &f, const content &c, size_t cap) {
    using zorid3::packing;
    out += '[';
    switch (c.pack) {
        case packing::damaged: out += "damaged compressed frame, "; break;
        case packing::encrypted: out += "encrypted, "; break;
        default: out += "compressed, "; break;
    }
    put(out, f.size(), " bytes");
    if (c.pack == packing::no_inflater) out += ", not inflated";
    if (c.pack == packing::over_budget) out += ", over the inflation budget";
    if (c.pack == packing::over_cap) {
        if (c.announced < cap) put(out, ", inflates past the ", c.announced, " bytes it announces");
        else if (cap % (size_t(1) << 20) == 0) put(out, ", announces ", c.announced, " bytes, above the ", cap >> 20, " MiB cap");
        else put(out, ", announces ", c.announced, " bytes, above the ", cap, "-byte cap");
    }
    out += ']';
}

bool put_packing(std::string &out, const zorid3::frame &f, const content &c, size_t cap) {
    if (c.pack == zorid3::packing::none || c.pack == zorid3::packing::inflated) return false;
    put_packed(out, f, c, cap);
    return true;
}

void put_frame(std::string &out, const zorid3::frame &f, scratch &s) {
    out += "    ";
    put_chars(out, f.id());
    if (const std::string_view d = s.description(f.id()); !d.empty()) {
        out += ' ';
        out += d;
    }
    out += ": ";
    const content c = content_of(f, s);
    if (put_packing(out, f, c, s.frame_cap)) {
        // the packing says it all
    } else if (c.picture) {
        const char *name = c.picture->type_name();
        put_terminal(out, c.mime);
        put(out, ", type ", c.picture->type, " (", name != nullptr ? name : "unknown", "), ", c.picture->data.size(),
            " bytes");
    } else if (c.text && c.number) {
        put_values(out, *c.text);  // ID3v1 genre: its name and number
        put(out, " (", *c.number, ")");
    } else if (c.text) {
        put_values(out, *c.text);
    } else if (c.number) {
        put(out, *c.number);
    } else if (c.has_blob) {
        put(out, c.blob, " bytes");
    }
    out += '\n';
}

}  // namespace

void spill_now(std::string &out, scratch &s) {
    if (!s.spill || s.hold) return;
    s.spill(out);
    s.spilled += out.size();
    out.clear();
}

void put_long_terminal(std::string &out, std::string_view text, scratch &s, unsigned break_indent) {
    put_spilled(out, text, s, [break_indent](std::string &o, std::string_view t) { put_terminal(o, t, break_indent); });
}

void put_terminal(std::string &out, std::string_view text, unsigned break_indent) {
    // Runs of printable text go out whole; only what needs a look stops them.
    const size_t n_text = text.size();
    size_t run = 0;
    size_t i = 0;
    while (i < n_text) {
        // Eight bytes at a time while none is below 0x20 or above 0x7E.
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        for (uint64_t w; i + 8 <= n_text; i += 8) {
            std::memcpy(&w, text.data() + i, 8);
            if ((((w - 0x20 * ones) & ~w) | ((w + ones) | w)) & highs) break;
        }
        while (i < n_text && static_cast<unsigned char>(text[i] - 0x20) < 0x5F) ++i;  // 0x20 to 0x7E
        if (i == n_text) break;
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 0 : utf8_sequence(text, i);
        const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n > 1 && !c1) {
            i += n;
            continue;
        }
        out.append(text.substr(run, i - run));
        if (break_indent != 0 && (b == '\n' || b == '\r')) {
            // A line break (LF, CR LF or CR): the text goes on on a line of
            // its own, indented, so that no line of it starts at the margin.
            i += b == '\r' && i + 1 < n_text && text[i + 1] == '\n' ? 2 : 1;
            out += '\n';
            out.append(break_indent, ' ');
        } else if (c1) {
            // A C1 control, U+0080 to U+009F.
            const unsigned char low = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += hex[low >> 4];
            out += hex[low & 15];
            i += 2;
        } else {
            put_hex_byte(out, b);  // a C0 control, DEL, or a byte that is not UTF-8
            ++i;
        }
        run = i;
    }
    out.append(text.substr(run));
}

void put_listing_tag(std::string &out, const zorid3::tag &t, const options &opt, scratch &s, bool v1_1) {
    out += "  ";
    if (t.is_id3v1()) {
        out += v1_1 ? "ID3v1.1" : "ID3v1";
    } else {
        out += "ID3v";
        put_version(out, t.version());
    }
    put(out, ", ", t.length(), " bytes\n");
    t.frames(s.frames);
    for (const zorid3::frame &f : s.frames)
        if (frame_wanted(opt, f)) put_frame(out, f, s);
}

void put_id3v1_listing(std::string &out, const zorid3::id3v1_block &v1, const options &opt, scratch &s) {
    put(out, "  ", v1.v1_1 ? "ID3v1.1" : "ID3v1", ", ", zorid3::tables::id3v1::size, " bytes");
    // What the layer found reading it as ISO-8859-1 (not with --v1-encoding).
    if (!s.v1.is_open()) v1.findings.each([&](zorid3::finding x) { put(out, "; ", zorid3::finding_name(x)); });
    out += '\n';
    const auto line = [&](zorid3::frame_id id) {
        if (opt.filtered && !opt.filter.holds(id)) return false;
        out += "    ";
        put_chars(out, id);
        if (const std::string_view d = s.description(id); !d.empty()) put(out, ' ', d);
        out += ": ";
        return true;
    };
    std::string text;
    for (const zorid3::id3v1_block::field &f : v1.fields) {
        if (!line(f.id)) continue;
        // In the collection's code page when it is known, else ISO-8859-1.
        if (s.v1.is_open()) text = s.v1.to_utf8(f.text());
        else zorid3::detail::latin1(text, f.text());
        put_terminal(out, text);
        out += '\n';
    }
    if (v1.v1_1 && line(zorid3::frame_id("TRCK"))) put(out, v1.track, '\n');
    if (const char *genre = v1.genre_name(); genre != nullptr && line(zorid3::frame_id("TCON")))
        put(out, genre, " (", v1.genre, ")\n");
}

bool frame_wanted(const options &opt, const zorid3::frame &f) {
    return !opt.filtered || f.major() != 1 || opt.filter.holds(f.id());
}

void put_listing(std::string &out, const report &rep, const options &opt, scratch &s) {
    const zorid3::file_tags &t = rep.tags;
    if (rep.error) return;
    const bool v2 = t.id3v2.ok();
    const bool v1 = t.id3v1_read && t.id3v1.ok();
    if (!v2 && !v1) return;
    put_terminal(out, rep.path);
    out += ":\n";
    if (v2) put_listing_tag(out, t.id3v2.value(), opt, s);
    if (v1) put_listing_tag(out, t.id3v1.value(), opt, s, zorid3::is_id3v1_1(v1_bytes(t)));
    out += '\n';
}

}  // namespace dump
