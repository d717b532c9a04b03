// zorid3/properties.hpp: a file's tags as players and scripts want them.
//
// zorid3::properties maps a key to its values, whatever the tag's version and
// whichever frame held them.  The keys are those of the Vorbis comment
// convention as TagLib's PropertyMap gives them (TITLE, ARTIST, TRACKNUMBER,
// MUSICBRAINZ_ALBUMID, COMMENT:ITUNNORM, PERFORMER:GUITAR, ...); the frames
// behind them are read by the complete reader (reader.hpp) and decoded by
// their kinds (kinds.hpp).  On top of the map sit typed accessors for the
// values players show: track and disc as numbers, the date in parts, replay
// gain in dB, the rating in stars, the cover and the chapters.
//
// Rules (where they depart from TagLib 1.13, which otherwise reads alike):
// - Keys come from the frame-to-key tables below.  A frame with no key (APIC,
//   PRIV, GEOB, a UFID of another owner, an unknown frame, an encrypted frame
//   or compressed data that did not inflate) gives none; unsupported() lists
//   their identifiers.
// - Values keep file order; frames with the same key add to its values.
//   Empty values are dropped, and a key left with none is absent (TagLib
//   keeps such a key with an empty list); PODCAST (PCST), a flag, is the one
//   key with no value.  A value a key holds already is not given again
//   (TagLib gives DATE twice from TYER and TDRC, or ALBUMARTIST from TPE2 and
//   TXXX:ALBUMARTIST).
// - A frame the end of the file cuts gives no key (it is listed in
//   unsupported()), and cut_short() says the tags were cut.
// - What inflated frames give counts against the file's inflation budget
//   (the read cap), chapter titles included: what is past it is not given,
//   and findings() says so (over_budget; a chapter without its title says
//   so in its own findings).  A chapter's title is its first embedded TIT2.
// - TXXX: its description upper-cased (ASCII letters only, as TagLib does) is
//   the key, and the MusicBrainz, AcoustID and MusicIP descriptions take the
//   names of the table below.  A TXXX without a description has no key
//   (TagLib reads its first value as the key).
// - COMM, USLT and WXXX: COMMENT, LYRICS and URL, or COMMENT:DESC and so on
//   where they have a description (upper-cased) other than the key itself
//   (a WXXX described "URL" gives URL, as TagLib reads it).  A comment's
//   first value is its text, as TagLib reads it (further values are what a
//   writer left behind a terminator).  comment() and lyrics() are the
//   undescribed ones, else the first described one in file order (for
//   comment(), not one of the iTunes data comments, iTunNORM and the like;
//   TagLib falls back to any first comment, and to no lyrics).
// - Genres (TCON): "(17)" and "17" give the name from the one genre table
//   (192 names; TagLib spells eight of the first 126 otherwise);
//   "(RX)" and "RX" give Remix, "(CR)" and "CR" Cover (TagLib: "RX", "CR");
//   "(4)(5)Metal" gives Disco, Funk, Metal; "((" escapes a literal "(" (TagLib
//   loses the value); "(255)" and "255" mean no genre, as TagLib reads them;
//   another number outside the table stays as written (TagLib gives
//   nothing).  Each value of an ID3v2.4 list is read the same way.
// - Dates: ID3v2.3 TYER with TDAT (DDMM) and TIME (HHMM) gives DATE in ISO
//   8601, "2004-12-25T12:30" (TagLib puts a space for the "T", in ID3v2.4
//   TDRC too); TORY gives ORIGINALDATE; TDRC, TDOR and TDRL stand as stored.
//   ID3v2.2 TYE, TDA and TIM are read as their ID3v2.3 counterparts (TagLib
//   joins only those of ID3v2.3).
// - TRCK and TPOS keep "3/12" as the value; track() and disc() read it.
// - TIPL and IPLS: the roles arranger, engineer, producer, DJ-mix and mix give
//   ARRANGER, ENGINEER, PRODUCER, DJMIXER and MIXER, matched without regard
//   to case (TagLib matches upper case only, and then drops the whole frame).
//   TMCL gives PERFORMER:INSTRUMENT.
// - TSST gives DISCSUBTITLE, POPM gives RATING (the rating byte in decimal),
//   and neither has a key in TagLib.  WFED gives PODCASTURL whether it is
//   stored as a URL or, as iTunes writes it, as text (TagLib reads the URL
//   form as text and garbles it).
// - REPLAYGAIN_TRACK_GAIN, _PEAK, REPLAYGAIN_ALBUM_GAIN and _PEAK come from
//   TXXX, and else from RVA2 "track" or "album" (its master volume channel),
//   written as the TXXX convention writes them: "-3.50 dB", "0.988553".
// - Several ID3v2 tags in a row (a writer that left the old tag behind the
//   new one): the first tag's keys stand, and a later tag fills only the keys
//   the tags before it lack (TagLib reads the first tag alone).
// - ID3v1 fills only the keys the ID3v2 tags lack (TagLib shows one tag or
//   the other): TITLE, ARTIST, ALBUM, DATE (the year as a number, none for
//   0), COMMENT, TRACKNUMBER and GENRE, the genre byte read through the same
//   genre table.
//
// Cost: linear in the tags' bytes (with a sort of the keys).  Every value is
// UTF-8 by the text rules of text.hpp.
#ifndef ZORID3_PROPERTIES_HPP
#define ZORID3_PROPERTIES_HPP

#include "audio.hpp"
#include "bytes.hpp"
#include "file.hpp"
#include "id3v1.hpp"
#include "kinds.hpp"
#include "reader.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zorid3 {

// ---- What the accessors give ---------------------------------------------------------

struct property {
    std::string key;
    text_list values;  // file order
};

// "3/12": number 3, total 12; "3": no total.  Either is absent when not a number.
struct number_pair {
    std::optional<uint32_t> number;
    std::optional<uint32_t> total;
};

// "2004-12-25T12:30": 2004, 12, 25.  Month and day are absent where the date stops.
struct date_parts {
    unsigned year = 0;
    std::optional<unsigned> month;
    std::optional<unsigned> day;
};

// replay_gain (gains in dB, peaks as a fraction of full scale) is audio.hpp's.

struct rating {
    unsigned value = 0;  // 0-255 as stored (0: unrated)
    std::string email;   // whose rating it is
    unsigned stars = 0;  // 0-5, as Windows reads the value
};

// A view of the cover's bytes, valid while the properties live.
struct cover {
    std::string_view mime;         // MIME type (of an ID3v2.2 PIC: image/jpeg or image/png for the formats
                                   // JPG and PNG, else the format as stored)
    std::string_view format;       // an ID3v2.2 PIC's three-letter format as stored; empty for APIC
    unsigned type = 0;             // picture type (3: front cover)
    std::string_view description;
    byte_view data;
};

struct chapter {
    std::string element_id;
    uint32_t start = 0;  // ms
    uint32_t end = 0;    // ms
    std::string title;   // of its embedded TIT2, empty for none
    finding_set findings;  // over_budget: its title was not given, being past the file's budget
};

namespace props {

// The first field of a form, and the n-th: fields are found by how they are
// stored, so a kind's field names are the writers' business.
template <class Frame>
auto field_of(Frame &d, field_form form, size_t n = 0) noexcept -> decltype(&d.fields[0]) {
    for (auto &f : d.fields) {
        if (f.field != nullptr && f.field->form == form && f.present) {
            if (n == 0) return &f;
            --n;
        }
    }
    return nullptr;
}

// The first text of a field, empty for none.
std::string_view first_text(const field_value *f) noexcept;

// One genre value as a list of names: references "(17)", "(RX)", "(CR)", a
// bare number or RX/CR, and the refinement behind the references.
void genres_of(std::string_view value, text_list &out);

}  // namespace props


// ---- The properties -------------------------------------------------------------------------

class properties {
public:
    // Every key with its values, sorted by key.
    const std::vector<property> &all() const noexcept { return entries_; }
    std::vector<property>::const_iterator begin() const noexcept { return entries_.begin(); }
    std::vector<property>::const_iterator end() const noexcept { return entries_.end(); }
    size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    // The values of a key, or null when the tags have no such key.
    const text_list *find(std::string_view key) const noexcept {
        const auto it = lower(key);
        return it != entries_.end() && it->key == key ? &it->values : nullptr;
    }
    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // The first value of a key, empty when there is none.
    std::string_view first(std::string_view key) const noexcept {
        const text_list *v = find(key);
        return v != nullptr && !v->empty() ? v->front() : std::string_view();
    }
    // The identifiers of the frames that gave no key, in file order, once each.
    const std::vector<frame_id> &unsupported() const noexcept { return unsupported_; }

    // ---- Typed accessors ----
    std::string_view title() const noexcept { return first("TITLE"); }
    std::string_view artist() const noexcept { return first("ARTIST"); }
    std::string_view album() const noexcept { return first("ALBUM"); }
    std::string_view album_artist() const noexcept { return first("ALBUMARTIST"); }
    number_pair track() const noexcept { return pair_of(first("TRACKNUMBER")); }
    number_pair disc() const noexcept { return pair_of(first("DISCNUMBER")); }
    // The date's year, month and day ("2004", "2004-12", "2004-12-25T12:30").
    std::optional<date_parts> date() const noexcept;
    const text_list &genres() const noexcept { return values("GENRE"); }
    // The comment without a description, else the first described one.
    std::string_view comment() const noexcept { return contains("COMMENT") ? first("COMMENT") : described_comment_; }
    // The lyrics without a description, else the first described ones.
    std::string_view lyrics() const noexcept { return contains("LYRICS") ? first("LYRICS") : described_lyrics_; }
    // COMPILATION is a number other than 0 ("1", as iTunes writes it).
    bool compilation() const noexcept;
    // Replay gain from the tags, each value the tags lack from the LAME
    // extension of the audio (set_audio), when it has one.
    replay_gain gain() const noexcept;
    // The audio's facts (read_audio's), when set_audio gave them: the
    // length, bitrate, sample rate, channels, encoder.  No key comes of them.
    const std::optional<audio_properties> &audio() const noexcept { return audio_; }
    void set_audio(const std::optional<audio_properties> &a) { audio_ = a; }
    // The length in milliseconds, when the audio is known.
    std::optional<uint64_t> length_ms() const noexcept {
        std::optional<uint64_t> ms;
        if (audio_) ms = audio_->length_ms();
        return ms;
    }
    // The first POPM frame's rating.
    const std::optional<zorid3::rating> &rating() const noexcept { return rating_; }
    // The front cover, else the first picture.
    std::optional<zorid3::cover> cover() const noexcept;
    // What the properties could not give: over_budget when a frame's values
    // (a chapter's title among them) were past the file's inflation budget.
    finding_set findings() const noexcept { return findings_; }
    // CHAP frames, in time order (file order among equal starts).
    const std::vector<chapter> &chapters() const noexcept { return chapters_; }
    // The end of the file cut a tag short: the frame it cut gave nothing.
    bool cut_short() const noexcept { return cut_short_; }

private:
    friend class properties_builder;

    std::vector<property>::const_iterator lower(std::string_view key) const noexcept;
    const text_list &values(std::string_view key) const noexcept;
    static number_pair pair_of(std::string_view s) noexcept;

    std::vector<property> entries_;
    std::vector<frame_id> unsupported_;
    std::optional<zorid3::rating> rating_;
    bool has_cover_ = false;
    unsigned cover_type_ = 0;
    std::string cover_mime_;
    std::string cover_format_;
    std::string cover_description_;
    std::vector<unsigned char> cover_bytes_;
    std::vector<chapter> chapters_;
    finding_set findings_;
    std::string described_comment_;
    std::string described_lyrics_;
    bool cut_short_ = false;
    std::optional<audio_properties> audio_;
};

// Builds the properties frame by frame; make_properties is the way in.
class properties_builder {
public:
    explicit properties_builder(const read_options &options);

    void add(const raw_frame &f) { add_frame(f, nullptr); }
    // The same for a frame the caller has decoded already, with the walk's
    // options (decode(f, d, walk.options())): a chapter's embedded frames are
    // then not inflated and counted against the budget a second time.
    void add(const raw_frame &f, const decoded_frame &d) { add_frame(f, &d); }

    // A tag of the row, once its frames are added.
    void add_tag(const tag_info &t) noexcept { out_.cut_short_ |= t.truncated; }

    // ID3v1: the 128 bytes that start with "TAG", the text read as ISO-8859-1.
    // Call after the ID3v2 frames.
    void add_id3v1(byte_view block);
    // The same with the text in a code page of the caller's: `to_utf8(bytes,
    // out)` puts a field's bytes (cut at the first zero, trailing spaces
    // trimmed) into `out` as UTF-8.
    using id3v1_text_fn = void (*)(void *context, byte_view text, std::string &out);
    void add_id3v1(byte_view block, id3v1_text_fn to_utf8, void *context);
    template <class ToUtf8>
    void add_id3v1(byte_view block, ToUtf8 &&to_utf8) {
        using fn = std::remove_reference_t<ToUtf8>;
        add_id3v1(block, [](void *c, byte_view text, std::string &out) { (*static_cast<fn *>(c))(text, out); },
                  const_cast<void *>(static_cast<const void *>(&to_utf8)));
    }

    properties done();

private:
    void add_frame(const raw_frame &f, const decoded_frame *given);
    // Whether the kind is text read by its encoding byte and its values.
    static bool plain_text(const kind_spec &kind) noexcept;

    // Whether an inflated frame's values fit the walk's budget.  What
    // reading holds at once is the values kept so far, the frame being
    // inflated (at most frame_inflate_cap: the walk's buffer holds up to
    // that) and its values being decoded.  Values decoded may be larger than
    // the inflated bytes (up to three times: utf8_size_at_most), so the
    // budget counts them at that most, before they are decoded, and twice
    // for a comment or lyrics (their first described text is kept for the
    // typed accessor too).  UTF-16 values that decode reads again in the
    // frame's order hold a copy of their bytes meanwhile.  A frame whose
    // values would pass the budget gives none, like one the walk found over
    // it (findings() says so); which frames the walk inflates does not change.
    bool within_budget(const raw_frame &f, const kind_spec &kind) noexcept;

    static uint32_t hash(std::string_view key) noexcept;
    // The index's cell for `key`: an entry's number + 1, or 0 where it would go.
    uint32_t &cell(std::string_view key) noexcept;
    text_list *lookup(std::string_view key) noexcept;
    // The values of a key, which a frame adds to; the key is made on first use.
    text_list &slot(std::string_view key);
    // Adds the values that are not empty to the key's, which is made only
    // when there is one.
    void add_values(std::string_view key, text_list &from);
    void add_value(std::string_view key, std::string_view value);
    // Each value once, where it first stands: a search of the few values most
    // keys hold; over many, an index of the values kept so far (open
    // addressing, grown as they grow).  The repeats are dropped in place, so
    // that a key of many large values never has a second copy.
    static void once_each(text_list &values);
    void unsupported(frame_id id);
    static field_value *values_field(decoded_frame &d) { return props::field_of(d, field_form::text_values); }
    void take_values(std::string_view key, decoded_frame &d);
    void user_text(decoded_frame &d);
    // COMM, USLT and WXXX: KEY, or KEY:DESCRIPTION; a comment's first value.
    // `fallback`: where the first described one goes, for the typed accessor.
    void described(const char *base, decoded_frame &d, field_form text_form, std::string *fallback = nullptr);
    void people(const decoded_frame &d);
    void unique_id(const decoded_frame &d);
    void popularimeter(const decoded_frame &d);
    void volume(const decoded_frame &d);
    void picture(const decoded_frame &d);
    // A chapter, and the title of its first embedded TIT2.  `own`: the
    // chapter was decoded here without its frames, which are walked now,
    // once, their inflating counted against the walk's budget as a list's
    // is (a share of one frame's cap); else (a caller's decoded chapter,
    // whose frames were counted when it was decoded) a pass over them.
    void chapter_of(const decoded_frame &d, const raw_frame *own);
    // A chapter's title, from its embedded TIT2 `e`, when it fits the budget.
    // Inflated, it counts as the values of a top-level frame do, where what
    // reading holds at once is the titles and values kept so far, what the
    // embedded walk's buffers hold (`buffers`: the inflated TIT2 among them),
    // and the title's values being decoded into `values`, then taken:
    // counted at their most, twice.  One past the budget gives no title, and
    // says so.
    void title_of(const raw_frame &e, size_t buffers, chapter &c, text_list &values);
    // TYER, TDAT (DDMM) and TIME (HHMM) of one tag as an ISO 8601 date.
    void finish_date();

    // Identifiers listed as unsupported at most: a tag of many unknown frames
    // costs no more than this to list.
    static constexpr size_t max_unsupported = 64;

    read_options options_;
    properties out_;                    // its entries unsorted until done()
    std::vector<uint32_t> index_;       // entries by key: open addressing (64 cells to start)
    text_list tmp_;                     // a text frame's values on their way to the key's
    text_list genres_;                  // a TCON frame's genres on theirs
    text_list date_;                    // an ID3v2.3 date part's
    std::vector<property> gain_;        // from RVA2
    std::vector<property> v1_;
    bool front_ = false;
    unsigned tag_ = 0;
    size_t earlier_ = 0;                // entries made by the earlier tags of a row
    size_t kept_ = 0;                   // the values kept from inflated frames, at their most (within_budget)
    text_list ignored_;                 // where a later tag's values for their keys go
    std::string year_, daymonth_, time_;
};

// ---- Making them ---------------------------------------------------------------------------

// The properties of the ID3v2 tags that start `id3v2` (every tag of a row)
// and of the ID3v1 block `id3v1` (a file's last 128 bytes; empty for none).
// The scratch is the frame walk's, for callers that reuse it between files.
// `keep(frame_id)` says which frames count (a caller's frame filter; the
// ID3v2.3/2.4 identifier): the others give no key.
using keep_fn = bool (*)(void *context, frame_id id);
properties make_properties(byte_view id3v2, byte_view id3v1, reader_scratch &scratch, const read_options &options,
                           keep_fn keep, void *context);
template <class Keep>
properties make_properties(byte_view id3v2, byte_view id3v1, reader_scratch &scratch, const read_options &options,
                           Keep &&keep) {
    using fn = std::remove_reference_t<Keep>;
    return make_properties(id3v2, id3v1, scratch, options, [](void *c, frame_id id) { return bool((*static_cast<fn *>(c))(id)); },
                           const_cast<void *>(static_cast<const void *>(&keep)));
}

properties make_properties(byte_view id3v2, byte_view id3v1, reader_scratch &scratch, const read_options &options = {});

properties make_properties(byte_view id3v2, byte_view id3v1 = {}, const read_options &options = {});

// The properties of what read_tag_bytes (or read_tags) read of a file:
// every ID3v2 tag of the row in `scratch` (its buffer) and the ID3v1 block.
// The cap the bytes were read with is the budget of what their frames
// inflate to (options.inflate_budget).
properties make_properties(const tag_bytes &tags, const std::vector<unsigned char> &scratch,
                           reader_scratch &reader, read_options options = {});

// The properties of a file, read by read_tag_bytes (its first ID3v2 tags, no
// more than `cap` bytes of them, and its last 128 bytes), with no record of
// the library's made; their compressed frames inflate to no more than `cap`
// bytes together, and a frame past that gives no key.  ec as read_tag_bytes'; a
// file with no tag has no properties and no error.  Compressed frames need
// options.inflate (zorid3/zlib.hpp's zlib_inflate, for one); without it they
// give no key.
properties read_properties(const char *path, std::error_code &ec, const read_options &options = {},
                           size_t cap = default_tag_cap);

}  // namespace zorid3

#endif  // ZORID3_PROPERTIES_HPP
