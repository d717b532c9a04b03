// A file's tags as keys and values (zorid3/properties.hpp).
#include "text_decode.hpp"
#include "zorid3/genres.hpp"
#include "zorid3/properties.hpp"
#include "zorid3/tables.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace zorid3 {

namespace props {

// ---- The format as data ------------------------------------------------------------------

struct frame_key {
    uint32_t id;
    const char *key;
};

// Frames whose values are the key's values as they stand: text frames and
// URL frames, sorted by identifier.  (TCON, TXXX, TIPL, TMCL, the ID3v2.3
// date parts and the frames with descriptions have rules of their own.)
constexpr std::array<frame_key, 60> frame_keys{{
    {tables::id("GRP1"), "GROUPING"},
    {tables::id("MVIN"), "MOVEMENTNUMBER"},
    {tables::id("MVNM"), "MOVEMENTNAME"},
    {tables::id("TALB"), "ALBUM"},
    {tables::id("TBPM"), "BPM"},
    {tables::id("TCAT"), "PODCASTCATEGORY"},
    {tables::id("TCMP"), "COMPILATION"},
    {tables::id("TCOM"), "COMPOSER"},
    {tables::id("TCOP"), "COPYRIGHT"},
    {tables::id("TDEN"), "ENCODINGTIME"},
    {tables::id("TDES"), "PODCASTDESC"},
    {tables::id("TDLY"), "PLAYLISTDELAY"},
    {tables::id("TDOR"), "ORIGINALDATE"},
    {tables::id("TDRC"), "DATE"},
    {tables::id("TDRL"), "RELEASEDATE"},
    {tables::id("TDTG"), "TAGGINGDATE"},
    {tables::id("TENC"), "ENCODEDBY"},
    {tables::id("TEXT"), "LYRICIST"},
    {tables::id("TFLT"), "FILETYPE"},
    {tables::id("TGID"), "PODCASTID"},
    {tables::id("TIT1"), "WORK"},
    {tables::id("TIT2"), "TITLE"},
    {tables::id("TIT3"), "SUBTITLE"},
    {tables::id("TKEY"), "INITIALKEY"},
    {tables::id("TLAN"), "LANGUAGE"},
    {tables::id("TLEN"), "LENGTH"},
    {tables::id("TMED"), "MEDIA"},
    {tables::id("TMOO"), "MOOD"},
    {tables::id("TOAL"), "ORIGINALALBUM"},
    {tables::id("TOFN"), "ORIGINALFILENAME"},
    {tables::id("TOLY"), "ORIGINALLYRICIST"},
    {tables::id("TOPE"), "ORIGINALARTIST"},
    {tables::id("TORY"), "ORIGINALDATE"},
    {tables::id("TOWN"), "OWNER"},
    {tables::id("TPE1"), "ARTIST"},
    {tables::id("TPE2"), "ALBUMARTIST"},
    {tables::id("TPE3"), "CONDUCTOR"},
    {tables::id("TPE4"), "REMIXER"},
    {tables::id("TPOS"), "DISCNUMBER"},
    {tables::id("TPRO"), "PRODUCEDNOTICE"},
    {tables::id("TPUB"), "LABEL"},
    {tables::id("TRCK"), "TRACKNUMBER"},
    {tables::id("TRSN"), "RADIOSTATION"},
    {tables::id("TRSO"), "RADIOSTATIONOWNER"},
    {tables::id("TSO2"), "ALBUMARTISTSORT"},
    {tables::id("TSOA"), "ALBUMSORT"},
    {tables::id("TSOC"), "COMPOSERSORT"},
    {tables::id("TSOP"), "ARTISTSORT"},
    {tables::id("TSOT"), "TITLESORT"},
    {tables::id("TSRC"), "ISRC"},
    {tables::id("TSSE"), "ENCODING"},
    {tables::id("TSST"), "DISCSUBTITLE"},
    {tables::id("WCOP"), "COPYRIGHTURL"},
    {tables::id("WFED"), "PODCASTURL"},
    {tables::id("WOAF"), "FILEWEBPAGE"},
    {tables::id("WOAR"), "ARTISTWEBPAGE"},
    {tables::id("WOAS"), "AUDIOSOURCEWEBPAGE"},
    {tables::id("WORS"), "RADIOSTATIONWEBPAGE"},
    {tables::id("WPAY"), "PAYMENTWEBPAGE"},
    {tables::id("WPUB"), "PUBLISHERWEBPAGE"},
}};

static_assert(tables::sorted_by_id(frame_keys), "the frame keys stay sorted by identifier, for searches by halves");

struct name_key {
    const char *name;  // upper case
    const char *key;
};

// TXXX descriptions (upper-cased) with a key of their own, sorted by name.
constexpr std::array<name_key, 12> user_text_keys{{
    {"ACOUSTID FINGERPRINT", "ACOUSTID_FINGERPRINT"},
    {"ACOUSTID ID", "ACOUSTID_ID"},
    {"MUSICBRAINZ ALBUM ARTIST ID", "MUSICBRAINZ_ALBUMARTISTID"},
    {"MUSICBRAINZ ALBUM ID", "MUSICBRAINZ_ALBUMID"},
    {"MUSICBRAINZ ALBUM RELEASE COUNTRY", "RELEASECOUNTRY"},
    {"MUSICBRAINZ ALBUM STATUS", "RELEASESTATUS"},
    {"MUSICBRAINZ ALBUM TYPE", "RELEASETYPE"},
    {"MUSICBRAINZ ARTIST ID", "MUSICBRAINZ_ARTISTID"},
    {"MUSICBRAINZ RELEASE GROUP ID", "MUSICBRAINZ_RELEASEGROUPID"},
    {"MUSICBRAINZ RELEASE TRACK ID", "MUSICBRAINZ_RELEASETRACKID"},
    {"MUSICBRAINZ WORK ID", "MUSICBRAINZ_WORKID"},
    {"MUSICIP PUID", "MUSICIP_PUID"},
}};

// TIPL and IPLS roles (upper-cased) with a key.
constexpr std::array<name_key, 5> role_keys{{
    {"ARRANGER", "ARRANGER"},
    {"DJ-MIX", "DJMIXER"},
    {"ENGINEER", "ENGINEER"},
    {"MIX", "MIXER"},
    {"PRODUCER", "PRODUCER"},
}};

// Rows keyed by their name.
struct by_name {
    constexpr std::string_view operator()(const name_key &row) const noexcept { return row.name; }
};
static_assert(tables::sorted_by(user_text_keys, by_name()) && tables::sorted_by(role_keys, by_name()),
              "the name tables stay sorted");

// The owner of the UFID frame that holds the MusicBrainz recording id.
constexpr std::string_view musicbrainz_owner = "http://musicbrainz.org";

// The lowest rating byte of each number of stars, as Windows reads POPM.
constexpr std::array<unsigned, 5> star_floors{1, 32, 96, 160, 224};
static_assert(star_floors[0] == 1 && star_floors[4] == 224, "1-31 is one star, 224-255 five");

constexpr unsigned stars_of(unsigned value) noexcept {
    unsigned stars = 0;
    for (unsigned floor : star_floors) stars += value >= floor ? 1 : 0;
    return stars;
}
static_assert(stars_of(0) == 0 && stars_of(1) == 1 && stars_of(31) == 1 && stars_of(32) == 2 && stars_of(159) == 3 &&
                  stars_of(160) == 4 && stars_of(223) == 4 && stars_of(255) == 5,
              "stars by the Windows ranges");

// The RVA2 channel type of the master volume, and the picture type of a front cover.
constexpr uint8_t master_volume = 1;
constexpr unsigned front_cover = 3;

// The genre number that means none, in ID3v1 and in TCON references alike.
constexpr uint32_t no_genre = 255;
static_assert(no_genre >= 192, "no genre lies outside the table of names");

// The start of the descriptions iTunes gives its data comments (iTunNORM,
// iTunSMPB, iTunPGAP, iTunes_CDDB_IDs): no comment a person wrote.
constexpr std::string_view itunes_data = "iTun";

// ID3v1: the key of each field of the block (id3v1.hpp), in its order.
constexpr std::array<const char *, tables::id3v1::texts.size()> v1_keys{{"TITLE", "ARTIST", "ALBUM", "DATE", "COMMENT"}};
static_assert(tables::id3v1::texts[0].id == tables::id("TIT2") && tables::id3v1::texts[1].id == tables::id("TPE1") &&
                  tables::id3v1::texts[2].id == tables::id("TALB") && tables::id3v1::year == 3 &&
                  tables::id3v1::comment == 4,
              "the keys follow the fields");

// ---- Helpers ------------------------------------------------------------------------------

inline const char *key_of(frame_id id) noexcept {
    const frame_key *row = tables::find_by_id(frame_keys, id.value());
    return row != nullptr ? row->key : nullptr;
}

template <size_t N>
inline const char *name_key_of(const std::array<name_key, N> &rows, std::string_view upper) noexcept {
    const name_key *row = tables::find_sorted(rows, upper, by_name());
    return row != nullptr ? row->key : nullptr;
}

inline std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

std::string_view first_text(const field_value *f) noexcept {
    return f != nullptr && !f->texts.empty() ? f->texts.front() : std::string_view();
}

// A decimal number of digits only, without overflow; nullopt otherwise.
inline std::optional<uint32_t> decimal(std::string_view s) noexcept {
    if (s.empty() || s.size() > 9) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

inline std::optional<double> number_of(std::string_view s) noexcept {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr == s.data()) return std::nullopt;
    return v;
}

inline std::string fixed(double v, int decimals, std::string_view suffix) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string out(buf, r.ec == std::errc() ? size_t(r.ptr - buf) : 0);
    out += suffix;
    return out;
}

// One genre value as a list of names: references "(17)", "(RX)", "(CR)", a
// bare number or RX/CR, and the refinement behind the references.
void genres_of(std::string_view value, text_list &out) {
    const auto named = [](std::string_view ref) -> const char * {
        if (ref == "RX") return "Remix";
        if (ref == "CR") return "Cover";
        if (const std::optional<uint32_t> n = decimal(ref); n && *n < tables::genres.size()) return tables::genres[*n];
        return nullptr;
    };
    const auto none = [](std::string_view ref) { return decimal(ref) == no_genre; };
    if (value.empty() || none(value)) return;
    if (const char *name = named(value)) {
        out.emplace_back(name);
        return;
    }
    const char *last = nullptr;
    while (value.size() >= 2 && value[0] == '(' && value[1] != '(') {
        const size_t close = value.find(')');
        if (close == std::string_view::npos) break;
        if (const char *name = named(value.substr(1, close - 1))) {
            out.emplace_back(name);
            last = name;
        } else if (none(value.substr(1, close - 1))) {
            last = nullptr;  // "(255)": no genre
        } else {
            out.emplace_back(value.substr(0, close + 1));  // "(200)": stays as written
            last = nullptr;
        }
        value.remove_prefix(close + 1);
    }
    if (value.size() >= 2 && value[0] == '(' && value[1] == '(') value.remove_prefix(1);  // "((" is a "("
    if (!value.empty() && (last == nullptr || value != last)) out.emplace_back(value);
}

// Two ASCII digits, or -1.
inline int two_digits(std::string_view s, size_t at) noexcept {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace props

properties_builder::properties_builder(const read_options &options) : options_(options), index_(64) {
    out_.entries_.reserve(24);
}

const text_list &properties::values(std::string_view key) const noexcept {
    static const text_list none;
    const text_list *v = find(key);
    return v != nullptr ? *v : none;
}

bool properties::compilation() const noexcept {
    const std::optional<uint32_t> n = props::decimal(first("COMPILATION"));
    return n && *n != 0;
}

std::optional<date_parts> properties::date() const noexcept {
    const std::string_view d = first("DATE");
    std::optional<date_parts> out;
    size_t digits = 0;
    while (digits < d.size() && digits < 4 && d[digits] >= '0' && d[digits] <= '9') ++digits;
    if (digits != 4) return out;
    out.emplace();
    out->year = *props::decimal(d.substr(0, 4));
    const int month = d.size() > 4 && d[4] == '-' ? props::two_digits(d, 5) : -1;
    if (month < 1 || month > 12) return out;
    out->month = unsigned(month);
    const int day = d.size() > 7 && d[7] == '-' ? props::two_digits(d, 8) : -1;
    if (day >= 1 && day <= 31) out->day = unsigned(day);
    return out;
}

replay_gain properties::gain() const noexcept {
    replay_gain g;
    g.track_gain = props::number_of(first("REPLAYGAIN_TRACK_GAIN"));
    g.track_peak = props::number_of(first("REPLAYGAIN_TRACK_PEAK"));
    g.album_gain = props::number_of(first("REPLAYGAIN_ALBUM_GAIN"));
    g.album_peak = props::number_of(first("REPLAYGAIN_ALBUM_PEAK"));
    if (audio_) {
        if (!g.track_gain) g.track_gain = audio_->gain.track_gain;
        if (!g.track_peak) g.track_peak = audio_->gain.track_peak;
        if (!g.album_gain) g.album_gain = audio_->gain.album_gain;
        if (!g.album_peak) g.album_peak = audio_->gain.album_peak;
    }
    return g;
}

std::optional<zorid3::cover> properties::cover() const noexcept {
    std::optional<zorid3::cover> c;
    if (!has_cover_) return c;
    c.emplace();
    c->mime = cover_mime_;
    c->format = cover_format_;
    c->type = cover_type_;
    c->description = cover_description_;
    c->data = byte_view(cover_bytes_.data(), cover_bytes_.size());
    return c;
}

std::vector<property>::const_iterator properties::lower(std::string_view key) const noexcept {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const property &p, std::string_view k) { return std::string_view(p.key) < k; });
}

number_pair properties::pair_of(std::string_view s) noexcept {
    number_pair p;
    const size_t slash = s.find('/');
    const auto trim = [](std::string_view t) {
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    p.number = props::decimal(trim(s.substr(0, slash)));
    if (slash != std::string_view::npos) p.total = props::decimal(trim(s.substr(slash + 1)));
    return p;
}


void properties_builder::add_id3v1(byte_view block) {
    add_id3v1(block, [](void *, byte_view text, std::string &out) { detail::latin1(out, text); }, nullptr);
}

void properties_builder::add_id3v1(byte_view block, id3v1_text_fn to_utf8, void *context) {
    const std::optional<id3v1_block> v1 = read_id3v1(block);
    if (!v1) return;
    for (size_t i = 0; i < v1->fields.size(); ++i) {
        byte_view text = v1->fields[i].text();
        std::string value;
        if (i == tables::id3v1::year) {
            // The year as a number, as TagLib reads it: leading digits, no
            // leading zeros; none for 0.
            size_t at = 0, end = 0;
            while (at < text.size() && text[at] == ' ') ++at;
            for (end = at; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {}
            while (at < end && text[at] == '0') ++at;
            text = text.subview(at, end - at);
        }
        if (text.empty()) continue;
        to_utf8(context, text, value);
        v1_.push_back({props::v1_keys[i], {std::move(value)}});
    }
    if (v1->v1_1) v1_.push_back({"TRACKNUMBER", {std::to_string(v1->track)}});
    if (const char *genre = v1->genre_name()) v1_.push_back({"GENRE", {genre}});
}

void properties_builder::add_frame(const raw_frame &f, const decoded_frame *given) {
    if (f.tag != tag_) {
        finish_date();  // the date parts of one tag go together
        tag_ = f.tag;
        earlier_ = out_.entries_.size();  // a later tag of a row adds no value to these keys
    }
    const frame_id id = f.id;
    if (f.pack == packing::over_budget) out_.findings_.add(finding::over_budget);
    if (f.pack == packing::over_cap) out_.findings_.add(finding::over_cap);
    if (!decodable(f) || f.findings.has(finding::frame_cut_short)) {
        unsupported(id);
        return;
    }
    const kind_spec &kind = kind_of(id);
    if (plain_text(kind)) {
        // Text frames, most of a tag, are read straight into their key's
        // values by the kind's two fields: the encoding byte, the values.
        const bool genre = id == frame_id("TCON");
        std::string *date_part = id == frame_id("TYER")   ? &year_
                                 : id == frame_id("TDAT") ? &daymonth_
                                 : id == frame_id("TIME") ? &time_
                                                          : nullptr;
        const char *key = genre ? "GENRE" : date_part != nullptr ? nullptr : props::key_of(id);
        if (date_part == nullptr && key == nullptr) {
            unsupported(id);
            return;
        }
        if (!within_budget(f, kind)) return;
        text_list &values = date_part != nullptr ? date_ : tmp_;
        values.clear();
        if (!f.data.empty()) decode_values(f.data[0], f.data.subview(1), f.major, values);
        if (date_part != nullptr) {
            if (!values.empty()) *date_part = values.front();
        } else if (genre) {
            genres_.clear();
            for (std::string_view g : values) props::genres_of(g, genres_);
            add_values(key, genres_);
        } else {
            add_values(key, values);
        }
        return;
    }
    switch (kind.kind) {  // kinds that never give a key are not decoded
    case frame_kind::private_data:
    case frame_kind::object:
    case frame_kind::synced_lyrics:
    case frame_kind::play_count:
    case frame_kind::volume_v23:
    case frame_kind::toc:
    case frame_kind::event_timing:
    case frame_kind::mpeg_lookup:
    case frame_kind::tempo_codes:
    case frame_kind::ownership:
    case frame_kind::commercial:
    case frame_kind::audio_encryption:
    case frame_kind::encryption_method:
    case frame_kind::group_id:
    case frame_kind::link:
    case frame_kind::position:
    case frame_kind::terms_of_use:
    case frame_kind::signature:
    case frame_kind::seek:
    case frame_kind::seek_index:
    case frame_kind::equalisation:
    case frame_kind::reverb:
    case frame_kind::buffer:
    case frame_kind::cd_id:
    case frame_kind::encrypted_meta:
        unsupported(id);
        return;
    default: break;
    }
    if (!within_budget(f, kind)) return;
    if (kind.kind == frame_kind::chapter) {  // the one kind whose decoding inflates
        if (given != nullptr) {
            chapter_of(*given, nullptr);
        } else {
            // Its own fields; its frames are walked once, by chapter_of.
            read_options shallow = options_;
            shallow.max_depth = 1;
            chapter_of(decode(f, shallow), &f);
        }
        return;
    }
    decoded_frame d = decode(f, options_);
    switch (d.kind != nullptr ? d.kind->kind : frame_kind::unknown) {
    case frame_kind::text:
    case frame_kind::url:
        if (const char *key = props::key_of(id)) {
            take_values(key, d);
        } else {
            unsupported(id);
        }
        break;
    case frame_kind::user_text: user_text(d); break;
    case frame_kind::user_url: described("URL", d, field_form::latin1_to_end); break;
    case frame_kind::comment: described("COMMENT", d, field_form::text_values, &out_.described_comment_); break;
    case frame_kind::lyrics: described("LYRICS", d, field_form::text_to_end, &out_.described_lyrics_); break;
    case frame_kind::people: people(d); break;
    case frame_kind::unique_id: unique_id(d); break;
    case frame_kind::popularimeter: popularimeter(d); break;
    case frame_kind::volume: volume(d); break;
    case frame_kind::picture: picture(d); break;
    default:
        if (id == frame_id("PCST")) {
            slot("PODCAST");  // a flag: the key with no value
        } else {
            unsupported(id);
        }
        break;
    }
}

properties properties_builder::done() {
    finish_date();
    // What fills only keys the TXXX frames and the ID3v2 tags lack: replay
    // gain from RVA2, then ID3v1.
    for (std::vector<property> *late : {&gain_, &v1_}) {
        for (property &e : *late) {
            if (lookup(e.key) == nullptr) slot(e.key) = std::move(e.values);
        }
    }
    for (property &e : out_.entries_) once_each(e.values);
    // The keys sorted, through an index: each entry moves once or twice.
    std::vector<property> &entries = out_.entries_;
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) {
        const std::string &x = entries[a].key, &y = entries[b].key;
        if (!x.empty() && !y.empty() && x[0] != y[0]) return uint8_t(x[0]) < uint8_t(y[0]);  // most keys differ there
        return x < y;
    });
    for (uint32_t i = 0; i < order.size(); ++i) {  // the permutation in place, cycle by cycle
        if (order[i] == i) continue;
        property held = std::move(entries[i]);
        uint32_t j = i;
        while (order[j] != i) {
            const uint32_t k = order[j];
            entries[j] = std::move(entries[k]);
            order[j] = j;
            j = k;
        }
        entries[j] = std::move(held);
        order[j] = j;
    }
    std::stable_sort(out_.chapters_.begin(), out_.chapters_.end(),
                     [](const chapter &a, const chapter &b) { return a.start < b.start; });
    return std::move(out_);
}

bool properties_builder::plain_text(const kind_spec &kind) noexcept {
    return kind.kind == frame_kind::text && kind.count == 2 && kind.fields[0].form == field_form::encoding &&
           kind.fields[1].form == field_form::text_values;
}

bool properties_builder::within_budget(const raw_frame &f, const kind_spec &kind) noexcept {
    if (f.pack != packing::inflated) return true;
    const bool encoded = kind.count > 0 && kind.fields[0].form == field_form::encoding && !f.data.empty();
    // A kind with no encoding byte (its texts may be embedded frames'): three bytes a byte, the most any gives.
    const size_t n = f.data.size();
    size_t cost = encoded ? utf8_size_at_most(f.data[0], f.data.subview(1)) : n > SIZE_MAX / 3 ? SIZE_MAX : n * 3;
    if (kind.kind == frame_kind::comment || kind.kind == frame_kind::lyrics) cost = cost > SIZE_MAX / 2 ? SIZE_MAX : cost * 2;
    const size_t again = encoded && detail::is_utf16(f.data[0]) ? n : 0;
    const size_t held = kept_ + frame_inflate_cap(options_) + again;  // none passes the budget
    if (held > options_.inflate_budget || cost > options_.inflate_budget - held) {
        out_.findings_.add(finding::over_budget);
        return false;
    }
    kept_ += cost;
    return true;
}

uint32_t properties_builder::hash(std::string_view key) noexcept {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : key) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

uint32_t &properties_builder::cell(std::string_view key) noexcept {
    const size_t mask = index_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        uint32_t &c = index_[i];
        if (c == 0 || out_.entries_[c - 1].key == key) return c;
    }
}

text_list *properties_builder::lookup(std::string_view key) noexcept {
    const uint32_t c = cell(key);
    return c != 0 ? &out_.entries_[c - 1].values : nullptr;
}

text_list &properties_builder::slot(std::string_view key) {
    std::vector<property> &entries = out_.entries_;
    uint32_t *c = &cell(key);
    if (*c != 0) {
        if (*c > earlier_) return entries[*c - 1].values;
        ignored_.clear();  // a key an earlier tag of the row gave: that tag's values stand
        return ignored_;
    }
    if (2 * (entries.size() + 1) > index_.size()) {  // at most half full
        index_.assign(index_.size() * 2, 0);
        for (uint32_t i = 0; i < entries.size(); ++i) cell(entries[i].key) = i + 1;
        c = &cell(key);
    }
    property &e = entries.emplace_back();
    e.key.assign(key.data(), key.size());
    *c = uint32_t(entries.size());
    return e.values;
}

void properties_builder::add_values(std::string_view key, text_list &from) {
    size_t full = 0;
    for (std::string_view v : from) full += v.empty() ? 0u : 1u;
    if (full == 0) return;
    text_list &to = slot(key);
    if (full == from.size() && to.empty()) {
        to.swap(from);
    } else if (full == from.size()) {
        to.append(std::move(from));  // by move: a key of many large values is never copied whole
    } else {
        for (std::string_view v : from)
            if (!v.empty()) to.push_back(v);
    }
}

void properties_builder::add_value(std::string_view key, std::string_view value) {
    if (!value.empty()) slot(key).push_back(value);
}

void properties_builder::once_each(text_list &values) {
    const size_t n = values.size();
    if (n < 2) return;
    if (n <= 16) {  // most keys: nothing to drop, nothing allocated
        bool repeated = false;
        for (size_t i = 1; i < n && !repeated; ++i)
            for (size_t j = 0; j < i && !repeated; ++j) repeated = values[j] == values[i];
        if (!repeated) return;
    }
    std::vector<bool> again(n, false);  // the value stands earlier in the list
    size_t distinct = n;
    if (n <= 16) {
        for (size_t i = 1; i < n; ++i)
            for (size_t j = 0; j < i && !again[i]; ++j) again[i] = !again[j] && values[j] == values[i];
        for (size_t i = 0; i < n; ++i) distinct -= again[i] ? 1u : 0u;
    } else {
        std::vector<uint32_t> index(32, 0);  // a kept value's position + 1
        distinct = 0;
        const auto place = [&](std::vector<uint32_t> &table, size_t i) -> uint32_t & {
            const size_t mask = table.size() - 1;
            size_t at = hash(values[i]) & mask;
            while (table[at] != 0 && values[table[at] - 1] != values[i]) at = (at + 1) & mask;
            return table[at];
        };
        for (size_t i = 0; i < n; ++i) {
            uint32_t &cell = place(index, i);
            if (cell != 0) {
                again[i] = true;
                continue;
            }
            cell = uint32_t(i + 1);
            if (2 * ++distinct > index.size()) {  // at most half full
                std::vector<uint32_t> bigger(index.size() * 2, 0);
                for (uint32_t c : index)
                    if (c != 0) place(bigger, c - 1) = c;
                index.swap(bigger);
            }
        }
    }
    if (distinct != n) values.erase_flagged(again);
}

void properties_builder::unsupported(frame_id id) {
    std::vector<frame_id> &u = out_.unsupported_;
    if (std::find(u.begin(), u.end(), id) == u.end() && u.size() < max_unsupported) u.push_back(id);
}

void properties_builder::take_values(std::string_view key, decoded_frame &d) {
    field_value *v = values_field(d);
    if (v == nullptr) v = props::field_of(d, field_form::latin1_to_end);
    if (v != nullptr) add_values(key, v->texts);
}

void properties_builder::user_text(decoded_frame &d) {
    const std::string_view description = props::first_text(props::field_of(d, field_form::text));
    if (description.empty()) {
        unsupported(d.frame.id);
        return;
    }
    std::string key = props::upper_ascii(description);
    if (const char *named = props::name_key_of(props::user_text_keys, key)) key = named;
    take_values(key, d);
}

void properties_builder::described(const char *base, decoded_frame &d, field_form text_form, std::string *fallback) {
    const std::string_view description = props::first_text(props::field_of(d, field_form::text));
    const std::string upper = props::upper_ascii(description);
    const field_value *v = props::field_of(d, text_form);
    if (v == nullptr || v->texts.empty() || v->texts.front().empty()) return;
    const std::string_view text = v->texts.front();
    if (description.empty() || upper == base) {
        add_value(base, text);
        return;
    }
    if (fallback != nullptr && fallback->empty() &&
        !(base == std::string_view("COMMENT") && description.substr(0, props::itunes_data.size()) == props::itunes_data))
        *fallback = std::string(text);
    add_value(std::string(base) + ":" + upper, text);
}

void properties_builder::people(const decoded_frame &d) {
    const field_value *v = props::field_of(d, field_form::people);
    if (v == nullptr) return;
    const bool musicians = d.frame.id == frame_id("TMCL");
    for (const auto &[role, name] : v->people) {
        std::string upper = props::upper_ascii(role);
        if (musicians) {
            add_value("PERFORMER:" + upper, name);
        } else if (const char *key = props::name_key_of(props::role_keys, upper)) {
            add_value(key, name);
        }
    }
}

void properties_builder::unique_id(const decoded_frame &d) {
    const field_value *id = props::field_of(d, field_form::bytes);
    if (props::first_text(props::field_of(d, field_form::latin1)) != props::musicbrainz_owner || id == nullptr) {
        unsupported(d.frame.id);
        return;
    }
    std::string value;
    detail::latin1(value, id->bytes);
    add_value("MUSICBRAINZ_TRACKID", std::move(value));
}

void properties_builder::popularimeter(const decoded_frame &d) {
    const field_value *value = props::field_of(d, field_form::integer);
    if (value == nullptr) return;
    slot("RATING").push_back(std::to_string(value->number));
    if (out_.rating_) return;
    zorid3::rating r;
    r.value = unsigned(value->number);
    r.email = std::string(props::first_text(props::field_of(d, field_form::latin1)));
    r.stars = props::stars_of(r.value);
    out_.rating_ = std::move(r);
}

void properties_builder::volume(const decoded_frame &d) {
    const std::string identification = props::upper_ascii(props::first_text(props::field_of(d, field_form::latin1)));
    const field_value *channels = props::field_of(d, field_form::channels);
    if (channels == nullptr || (identification != "TRACK" && identification != "ALBUM")) {
        unsupported(d.frame.id);
        return;
    }
    for (const zorid3::channel &c : channels->channels) {
        if (c.type != props::master_volume) continue;
        const std::string base = "REPLAYGAIN_" + identification;
        gain_.push_back({base + "_GAIN", {props::fixed(c.gain, 2, " dB")}});
        if (c.peak_bits > 0) gain_.push_back({base + "_PEAK", {props::fixed(c.peak, 6, "")}});
        break;
    }
}

void properties_builder::picture(const decoded_frame &d) {
    unsupported(d.frame.id);
    const field_value *data = props::field_of(d, field_form::bytes);
    const field_value *type = props::field_of(d, field_form::integer);
    if (data == nullptr || type == nullptr) return;
    const bool front = type->number == props::front_cover;
    if (out_.has_cover_ && (front_ || !front)) return;
    const field_value *mime = props::field_of(d, field_form::latin1);
    const field_value *format = mime == nullptr ? props::field_of(d, field_form::fixed_latin1) : nullptr;
    out_.has_cover_ = true;
    front_ = front;
    out_.cover_type_ = unsigned(type->number);
    out_.cover_format_ = std::string(props::first_text(format));
    const std::string_view known = image_format_mime(out_.cover_format_);
    out_.cover_mime_ = std::string(mime != nullptr ? props::first_text(mime) : !known.empty() ? known : out_.cover_format_);
    out_.cover_description_ = std::string(props::first_text(props::field_of(d, field_form::text)));
    out_.cover_bytes_.assign(data->bytes.begin(), data->bytes.end());
}

void properties_builder::chapter_of(const decoded_frame &d, const raw_frame *own) {
    unsupported(d.frame.id);
    const field_value *start = props::field_of(d, field_form::integer, 0);
    const field_value *end = props::field_of(d, field_form::integer, 1);
    if (start == nullptr || end == nullptr) return;
    chapter c;
    c.element_id = std::string(props::first_text(props::field_of(d, field_form::latin1)));
    c.start = uint32_t(start->number);
    c.end = uint32_t(end->number);
    if (const field_value *sub = props::field_of(d, field_form::frames)) {
        // A walk of the embedded frames that decodes the first TIT2 alone;
        // the title is taken once the walk's buffers are gone.
        text_list values;
        const auto first_title = [&](auto &walk) {
            raw_frame e;
            while (walk.next(e)) {
                if (e.id != frame_id("TIT2")) continue;
                title_of(e, walk.held(), c, values);
                break;
            }
        };
        if (own != nullptr) {
            const budget_share share(options_, frame_inflate_cap(options_));
            embedded_walk walk(sub->frames.bytes(), own->major, own->sizes, 1, share.options(), own->unsynchronised);
            first_title(walk);
        } else {
            embedded_frames::raw_walk walk(sub->frames);
            first_title(walk);
        }
        if (!values.empty()) c.title = std::string(values.front());
    }
    if (!c.findings.empty()) out_.findings_ |= c.findings;
    out_.chapters_.push_back(std::move(c));
}

void properties_builder::title_of(const raw_frame &e, size_t buffers, chapter &c, text_list &values) {
    if (e.pack == packing::over_budget) c.findings.add(finding::over_budget);
    if (e.pack == packing::over_cap) c.findings.add(finding::over_cap);
    if (!decodable(e) || e.data.empty()) return;
    const byte_view text = e.data.subview(1);
    if (e.pack == packing::inflated) {
        const size_t most = utf8_size_at_most(e.data[0], text);
        const size_t cost = most > SIZE_MAX / 2 ? SIZE_MAX : most * 2;
        const size_t budget = options_.inflate_budget;
        const size_t held = buffers > budget || kept_ > budget - buffers ? SIZE_MAX : kept_ + buffers;
        if (held > budget || cost > budget - held) {
            c.findings.add(finding::over_budget);
            return;
        }
        kept_ += most;
    }
    decode_values(e.data[0], text, e.major, values);
}

void properties_builder::finish_date() {
    if (!year_.empty()) {
        std::string date = year_;
        const int day = props::two_digits(daymonth_, 0), month = props::two_digits(daymonth_, 2);
        if (daymonth_.size() == 4 && day > 0 && month > 0) {
            date.append("-").append(daymonth_, 2, 2).append("-").append(daymonth_, 0, 2);
            const int hour = props::two_digits(time_, 0), minute = props::two_digits(time_, 2);
            if (time_.size() == 4 && hour >= 0 && minute >= 0)
                date.append("T").append(time_, 0, 2).append(":").append(time_, 2, 2);
        }
        slot("DATE").push_back(std::move(date));
    }
    year_.clear();
    daymonth_.clear();
    time_.clear();
}


properties make_properties(byte_view id3v2, byte_view id3v1, reader_scratch &scratch, const read_options &options,
                           keep_fn keep, void *context) {
    frame_walk walk(id3v2, scratch, options);
    properties_builder b(walk.options());  // the embedded frames count against the walk's budget
    raw_frame f;
    while (walk.next_tag()) {
        while (walk.next_frame(f))
            if (keep(context, f.id)) b.add(f);
        b.add_tag(walk.tag());
    }
    b.add_id3v1(id3v1);
    return b.done();
}

properties make_properties(byte_view id3v2, byte_view id3v1, reader_scratch &scratch,
                                  const read_options &options) {
    return make_properties(id3v2, id3v1, scratch, options, [](void *, frame_id) { return true; }, nullptr);
}

properties make_properties(byte_view id3v2, byte_view id3v1, const read_options &options) {
    reader_scratch scratch;
    return make_properties(id3v2, id3v1, scratch, options);
}

// The properties of what read_tag_bytes (or read_tags) read of a file:
// every ID3v2 tag of the row in `scratch` (its buffer) and the ID3v1 block.
// The cap the bytes were read with is the budget of what their frames
// inflate to (options.inflate_budget).
properties make_properties(const tag_bytes &tags, const std::vector<unsigned char> &scratch,
                                  reader_scratch &reader, read_options options) {
    options.capped = tags.id3v2_capped;
    options.inflate_budget = tags.cap;
    const size_t n = tags.id3v2_run_bytes < scratch.size() ? tags.id3v2_run_bytes : scratch.size();
    const byte_view id3v1 = tags.id3v1_read ? byte_view(tags.id3v1_block.data(), tags.id3v1_block.size()) : byte_view();
    return make_properties(byte_view(scratch.data(), n), id3v1, reader, options);
}

// The properties of a file, read by read_tag_bytes (its first ID3v2 tags, no
// more than `cap` bytes of them, and its last 128 bytes), with no record of
// the library's made; their compressed frames inflate to no more than `cap`
// bytes together, and a frame past that gives no key.  ec as read_tag_bytes'; a
// file with no tag has no properties and no error.  Compressed frames need
// options.inflate (zorid3/zlib.hpp's zlib_inflate, for one); without it they
// give no key.
properties read_properties(const char *path, std::error_code &ec, const read_options &options,
                                  size_t cap) {
    std::vector<unsigned char> scratch;
    const tag_bytes tags = read_tag_bytes(path, scratch, ec, cap);
    if (ec) return properties();
    reader_scratch reader;
    return make_properties(tags, scratch, reader, options);
}


}  // namespace zorid3
