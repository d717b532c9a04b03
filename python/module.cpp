// _zorid3tag: the compiled half of the Python package zorid3tag, over the
// header-only C++ layer.  It reads a file's tags with the GIL released and
// hands Python what the layer gives: the properties, their typed values,
// the tags' state and, on demand, every frame as zorid3-dump's JSON writes
// it.  The package's __init__.py turns these into the Python classes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <zorid3tag.hpp>
#include <zorid3/describe.hpp>
#if ZORID3_HAVE_ZLIB
#include <zorid3/zlib.hpp>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace py = pybind11;

namespace {

// What reading a file keeps: the bytes of its ID3v2 row and its ID3v1
// block (owned, so frames can be walked again later), and the properties.
struct native_file {
    // An owned copy, because tags_of walks these bytes again on each call, long after the
    // descriptor or the Python buffer is gone.
    std::vector<unsigned char> v2;          // the row of ID3v2 tags (its first bytes when no tag)
    std::array<unsigned char, 128> v1{};    // the last 128 bytes, when the file has them
    // v1 holds meaningful bytes only when this is set; v1_view() gives an empty view otherwise.
    bool has_v1 = false;
    bool truncated = false;                 // the tags run past the end of the file
    bool capped = false;                    // they announce more than max_tag_size: cut there
    uint64_t size = 0;                      // the file's (or buffer's) size
    zorid3::read_options options;
    std::vector<zorid3::frame_id> keep;     // the frame filter; empty: every frame
    zorid3::properties props;
    // An error here does not always reject the file: check_tag lets bad_message through and raises
    // for the others.
    std::error_code v2_error;               // the frame walk's verdict on the row
    int audio_mode = 1;                     // 0: no audio read; 1: the default reading; 2: every frame counted
    std::optional<zorid3::audio_properties> audio;

    // A plain linear search through the caller's list. It is handed to make_properties as the
    // filter and used again by tags_of, so the properties and the frame list obey the same choice.
    bool kept(zorid3::frame_id id) const noexcept {
        if (keep.empty()) return true;
        for (zorid3::frame_id k : keep)
            if (k == id) return true;
        return false;
    }
    zorid3::byte_view v2_view() const noexcept { return zorid3::byte_view(v2.data(), v2.size()); }
    zorid3::byte_view v1_view() const noexcept {
        return has_v1 ? zorid3::byte_view(v1.data(), v1.size()) : zorid3::byte_view();
    }

    // The properties of what was read; no Python object is touched.
    void build() {
        options.capped = capped;
        zorid3::reader_scratch scratch;
        props = zorid3::make_properties(v2_view(), v1_view(), scratch, options,
                                        [this](zorid3::frame_id id) { return kept(id); });
        props.set_audio(audio);  // replay gain the tags lack, from the LAME tag, as the tool gives it
        // The walk's verdict on the row (a tag it cannot read at all).
        zorid3::frame_walk walk(v2_view(), scratch, options);
        walk.next_tag();
        v2_error = walk.error();
    }
};

zorid3::read_options options_for(size_t max_tag_size) {
    zorid3::read_options o;
#if ZORID3_HAVE_ZLIB
    o.inflate = zorid3::zlib_inflate;
#endif
    o.inflate_budget = max_tag_size;  // the read cap is the file's inflation budget too
    return o;
}

// Turns Python's frames argument into the list that kept() searches. None gives an empty list,
// which keeps everything; the order and duplicates of the names do not matter.
std::vector<zorid3::frame_id> filter_of(const std::optional<std::vector<std::string>> &frames) {
    std::vector<zorid3::frame_id> out;
    if (!frames) return out;
    for (const std::string &s : *frames) {
        if (s.size() != 4) throw py::value_error("a frame identifier has four characters: '" + s + "'");
        char c[4];
        // ASCII letters are raised by hand, so the locale plays no part and digits pass unchanged:
        // "tit2" becomes "TIT2".
        for (size_t i = 0; i < 4; ++i) c[i] = s[i] >= 'a' && s[i] <= 'z' ? char(s[i] - 'a' + 'A') : s[i];
        // The first character goes into the highest byte, so "TIT2" becomes 0x54495432. Each char
        // passes through uint8_t first; a negative char would otherwise spread its sign bits over
        // the other three.
        out.push_back(zorid3::frame_id(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                                       uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]))));
    }
    // An empty list would mean every frame to kept(), so "none" has to be spelled as a list with
    // one default identifier in it.
    if (out.empty()) out.push_back(zorid3::frame_id());  // frames=[]: keep none
    return out;
}

// From an open descriptor, as the layer reads a file's tags (no records).
std::error_code read_fd(int fd, native_file &nf, size_t cap) {
    std::error_code ec;
    const zorid3::tag_bytes t = zorid3::read_tag_bytes(fd, nf.v2, ec, cap);
    if (ec) return ec;
    // The row of tags, or the first bytes when no tag header can be read
    // there (which show a damaged one).
    const size_t row = t.id3v2_run_bytes != 0 ? t.id3v2_run_bytes : t.scratch_bytes;
    nf.v2.resize(row < nf.v2.size() ? row : nf.v2.size());
    nf.truncated = t.id3v2_truncated;
    nf.capped = t.id3v2_capped;
    nf.size = t.size;
    nf.has_v1 = t.id3v1_read;
    nf.v1 = t.id3v1_block;
    if (nf.audio_mode != 0) {
        std::vector<unsigned char> window;
        zorid3::audio_options ao;
        ao.exact_length = nf.audio_mode == 2;
        zorid3::read_audio(fd, t, window, ec, ao, nf.audio);
        if (ec) return ec;
    }
    nf.build();
    return ec;
}

// From a whole file in memory: the row of tags at its start (no more than
// `cap` bytes of it), the ID3v1 block in its last 128 bytes.
void read_memory(zorid3::byte_view bytes, native_file &nf, size_t cap) {
    // The full length, even when only the first `cap` bytes are copied below.
    nf.size = bytes.size();
    size_t n = bytes.size() < cap ? bytes.size() : cap;
    nf.capped = bytes.size() > cap;
    // Copied rather than referenced, since the view of the caller's buffer ends when from_buffer
    // returns.
    nf.v2.assign(bytes.data(), bytes.data() + n);
    // Taken from the whole buffer, not from the capped copy, so a small cap does not lose it. In a
    // buffer of 1000 bytes the block starts at offset 872; below 128 bytes there is none. Whether
    // the block really is a tag is not tested here.
    if (bytes.size() >= nf.v1.size()) {
        std::memcpy(nf.v1.data(), bytes.data() + bytes.size() - nf.v1.size(), nf.v1.size());
        nf.has_v1 = true;
    }
    if (nf.audio_mode != 0) {
        std::error_code ec;  // memory cannot fail to be read
        zorid3::audio_options ao;
        ao.exact_length = nf.audio_mode == 2;
        // Reads the caller's full buffer, because the audio may lie beyond the capped copy in
        // nf.v2.
        nf.audio = zorid3::read_audio(bytes, ec, ao);
    }
    nf.build();
}

// Needs the GIL. Python builds the exception from errno, so the saved code is put back first; that
// also selects the subclass, such as FileNotFoundError for ENOENT. The handle test looks only for
// a null pointer, so a Python None still takes the branch with a filename.
[[noreturn]] void raise_os_error(int code, py::handle filename) {
    errno = code;
    if (filename) PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    else PyErr_SetFromErrno(PyExc_OSError);
    // Picks up the Python error just set and carries it through C++ back to pybind11.
    throw py::error_already_set();
}

// Reads the file at `path` into `nf`; 0 or the errno of what failed.  Needs
// no GIL.
int read_path(const std::string &path, native_file &nf, size_t cap) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile by other threads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    // The error is taken as a number before close(), which may change errno.
    const int err = read_fd(fd, nf, cap).value();
    ::close(fd);
    return err;
}

std::unique_ptr<native_file> from_path(const py::bytes &path, py::handle filename, size_t cap,
                                       const std::optional<std::vector<std::string>> &frames, int audio) {
    auto nf = std::make_unique<native_file>();
    nf->audio_mode = audio;
    nf->options = options_for(cap);
    nf->keep = filter_of(frames);
    const std::string p = path;
    int err = 0;
    {
        py::gil_scoped_release nogil;
        err = read_path(p, *nf, cap);
    }
    if (err != 0) raise_os_error(err, filename);
    return nf;
}

// Many files read on native threads, given back in input order.  At most
// `window` files are read ahead of the one the caller takes next, so memory
// follows the jobs, not the list.  The workers never touch Python.
class native_scan {
public:
    native_scan(std::vector<std::string> paths, unsigned jobs, size_t cap, std::vector<zorid3::frame_id> keep,
                int audio)
        : paths_(std::move(paths)), cap_(cap), keep_(std::move(keep)), audio_(audio), window_(size_t(jobs) * 8),
          slots_(window_) {
        // A thread the system cannot give (EAGAIN: too many, or no room for
        // its stack) fails the scan before any file is read: the workers
        // wait until all have started, so those that did stop at once, and
        // nothing was allocated for reading where memory had run out.  The
        // caller raises OSError with start_error().
        const size_t n = std::min<size_t>(jobs, paths_.size());
        workers_.reserve(n);
        for (size_t i = 0; i < n && start_error_ == 0; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error &e) {
                start_error_ = e.code().value() != 0 ? e.code().value() : EAGAIN;
            }
        }
        started_threads_ = workers_.size();
        {
            std::lock_guard<std::mutex> lock(m_);
            if (start_error_ != 0) stop_ = true;
            started_ = true;
        }
        space_.notify_all();
        if (start_error_ != 0) {
            for (std::thread &t : workers_) t.join();
            workers_.clear();
        }
    }
    native_scan(const native_scan &) = delete;
    native_scan &operator=(const native_scan &) = delete;
    ~native_scan() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        space_.notify_all();
        for (std::thread &t : workers_) t.join();
    }

    // The next file: (index, the file or null, errno); false at the end.
    bool next(size_t &index, std::unique_ptr<native_file> &file, int &err) {
        // taken_ is written only by this method, so reading it here without the lock relies on one
        // caller at a time.
        if (taken_ == paths_.size()) return false;
        // Slots are reused in a ring: with a window of 32, file 35 goes to slot 3. Two unfinished
        // files never share a slot, since no file is claimed before taken_ + window_ has passed
        // its index.
        slot &s = slots_[taken_ % window_];
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(m_);
            if (!s.done) {  // wait without the GIL, so that other Python threads run
                // The mutex is let go before the GIL, so workers can publish meanwhile. At the end
                // of this block the GIL is taken back with the mutex held, which relies on no
                // thread waiting for the mutex while it holds the GIL.
                lock.unlock();
                py::gil_scoped_release nogil;
                const auto t0 = std::chrono::steady_clock::now();
                lock.lock();
                // Tells the workers that a notification is worth sending; without it they skip the
                // call.
                ++consumer_waiting_;
                // The condition is tested before sleeping, which covers a file finished between
                // the unlock and the lock above, and again after each wake-up, which covers
                // spurious ones.
                ready_.wait(lock, [&] { return s.done; });
                --consumer_waiting_;
                waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
            file = std::move(s.file);
            err = s.err;
            // Clears the slot for the file one window later. This and the advance of taken_ happen
            // under the same lock, so no worker can claim that file while the slot is still full.
            s.done = false;
            index = taken_++;
            // Workers wait until half the window is free, then all go on:
            // one wake-up for many files, not one for each.
            wake = workers_waiting_ > 0 && claimed_ + window_ / 2 <= taken_ + window_;
        }
        // Sent after the lock is released, so the woken workers do not run straight into a held
        // mutex.
        if (wake) space_.notify_all();
        return true;
    }

    // Seconds the caller spent waiting for files, without the GIL.
    double waited() const noexcept { return waited_; }
    size_t size() const noexcept { return paths_.size(); }
    // The errno of the thread that could not start (0: all did), and how
    // many had.
    int start_error() const noexcept { return start_error_; }
    size_t started() const noexcept { return started_threads_; }

private:
    // The hand-over point from a worker to the caller. Once done is set, either file is present
    // and err is 0, or file is null and err holds the errno.
    struct slot {
        std::unique_ptr<native_file> file;
        int err = 0;
        bool done = false;
    };

    void work() {
        {
            std::unique_lock<std::mutex> lock(m_);
            space_.wait(lock, [&] { return started_; });
        }
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(m_);
                ++workers_waiting_;
                if (!(claimed_ < taken_ + window_))
                    space_.wait(lock, [&] {
                        return stop_ || claimed_ == paths_.size() || claimed_ + window_ / 2 <= taken_ + window_;
                    });
                --workers_waiting_;
                if (stop_ || claimed_ == paths_.size()) return;
                i = claimed_++;
            }
            auto nf = std::make_unique<native_file>();
            nf->options = options_for(cap_);
            nf->keep = keep_;
            nf->audio_mode = audio_;
            const int err = read_path(paths_[i], *nf, cap_);
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(m_);
                slot &s = slots_[i % window_];
                s.file = err == 0 ? std::move(nf) : nullptr;
                s.err = err;
                s.done = true;
                wake = consumer_waiting_ > 0 && i == taken_;  // the one the caller waits for
            }
            if (wake) ready_.notify_one();
        }
    }

    std::vector<std::string> paths_;
    size_t cap_;
    std::vector<zorid3::frame_id> keep_;
    int audio_;
    size_t window_;
    std::vector<slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable ready_, space_;
    size_t claimed_ = 0;  // files handed to a worker
    size_t taken_ = 0;    // files handed to the caller
    unsigned workers_waiting_ = 0;
    unsigned consumer_waiting_ = 0;
    double waited_ = 0;
    bool stop_ = false;
    bool started_ = false;  // every worker has started (or one could not, and stop_ is set)
    int start_error_ = 0;
    size_t started_threads_ = 0;
};

std::unique_ptr<native_file> from_fd(int fd, py::handle filename, size_t cap,
                                     const std::optional<std::vector<std::string>> &frames, int audio) {
    auto nf = std::make_unique<native_file>();
    nf->audio_mode = audio;
    nf->options = options_for(cap);
    nf->keep = filter_of(frames);
    int err = 0;
    {
        py::gil_scoped_release nogil;
        err = read_fd(fd, *nf, cap).value();
    }
    if (err != 0) raise_os_error(err, filename);
    return nf;
}

std::unique_ptr<native_file> from_buffer(const py::buffer &buffer, size_t cap,
                                         const std::optional<std::vector<std::string>> &frames, int audio,
                                         py::handle /* filename: a file object's name, which no error names */) {
    auto nf = std::make_unique<native_file>();
    nf->audio_mode = audio;
    nf->options = options_for(cap);
    nf->keep = filter_of(frames);
    // Contiguous bytes or BufferError: a strided view (a negative stride,
    // memoryview(data)[::2]) is refused by its exporter, not misread.
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    struct releaser {
        Py_buffer *v;
        ~releaser() { PyBuffer_Release(v); }
    } release{&view};
    {
        py::gil_scoped_release nogil;
        read_memory(zorid3::byte_view(static_cast<const unsigned char *>(view.buf), size_t(view.len)), *nf, cap);
    }
    return nf;
}

// An empty text and a missing one both become None. The bytes are decoded as UTF-8.
py::object text_or_none(std::string_view s) {
    if (s.empty()) return py::none();
    return py::str(s.data(), s.size());
}

// Only a missing value becomes None; a stored 0 stays 0.
template <typename N>
py::object number_or_none(const std::optional<N> &n) {
    return n ? py::object(py::int_(*n)) : py::object(py::none());
}

py::object float_or_none(const std::optional<double> &n) {
    return n ? py::object(py::float_(*n)) : py::object(py::none());
}

py::dict properties_dict(const zorid3::properties &p) {
    py::dict d;
    for (const zorid3::property &e : p) {
        // Created at its final length and filled completely before it goes into the dict, so
        // Python never sees an empty slot.
        py::list values(e.values.size());
        for (size_t i = 0; i < e.values.size(); ++i) values[i] = py::str(e.values[i]);
        d[py::str(e.key)] = std::move(values);
    }
    return d;
}

// The sink of zorid3::describe_frame that builds Python objects: dicts and
// lists as zorid3-dump's JSON has them, bytes as bytes (to_dict() writes
// them in base64, as the JSON does).
class py_sink {
public:
    void key(std::string_view k) { key_ = py::str(k.data(), k.size()); }
    void text(std::string_view s) { put(py::str(s.data(), s.size())); }
    void number(uint64_t n) { put(py::int_(n)); }
    void real(double d) { put(std::isfinite(d) ? py::object(py::float_(d)) : py::object(py::none())); }
    void boolean(bool b) { put(py::bool_(b)); }
    void bytes(zorid3::byte_view b) { put(py::bytes(reinterpret_cast<const char *>(b.data()), b.size())); }
    void big_number(std::string_view digits) {
        put(py::reinterpret_steal<py::object>(PyLong_FromString(std::string(digits).c_str(), nullptr, 10)));
    }
    // A picture's bytes, under a key that no member of the JSON has.
    void picture(zorid3::byte_view b) {
        stack_.back()[py::str(picture_key)] = py::bytes(reinterpret_cast<const char *>(b.data()), b.size());
    }
    static constexpr const char *picture_key = "\x01picture";
    void begin_array() { open(py::list()); }
    void end_array() { stack_.pop_back(); }
    void begin_object() { open(py::dict()); }
    void end_object() { stack_.pop_back(); }

    // Moves the result out, so it is called once, after the outermost container is closed.
    py::object take() { return std::move(root_); }

private:
    // A value goes to one of three places: the root when nothing is open, the pending key of an
    // open dict, or the end of an open list.
    void put(py::object v) {
        if (stack_.empty()) root_ = std::move(v);
        else if (PyDict_Check(stack_.back().ptr())) stack_.back()[key_] = std::move(v);
        else stack_.back().cast<py::list>().append(std::move(v));
    }
    void open(py::object container) {
        // Stored in its parent before it is pushed, while key_ still holds the container's own key
        // and the parent is still on top. Both references mean the same Python object, so what is
        // added later shows in the parent.
        put(container);
        stack_.push_back(std::move(container));
    }

    // The containers still open, innermost last.
    std::vector<py::object> stack_;
    py::object root_;
    py::str key_;
};

// Each ID3v2 tag of the row: (its members, [(a frame's object, its kind's
// name), ...]); a picture's object, embedded ones too, holds its bytes
// under py_sink::picture_key.
py::list tags_of(const native_file &nf) {
    py::list out;
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(nf.v2_view(), scratch, nf.options);
    zorid3::raw_frame f;
    zorid3::decoded_frame d;
    while (walk.next_tag()) {
        py::list frames;
        while (walk.next_frame(f)) {
            if (!nf.kept(f.id)) continue;
            zorid3::decode(f, d, walk.options());  // embedded frames count against the walk's budget
            py_sink sink;
            zorid3::describe_frame(sink, d);
            frames.append(py::make_tuple(sink.take(), zorid3::kind_name(d.kind != nullptr ? d.kind->kind : zorid3::frame_kind::unknown)));
        }
        py_sink sink;
        sink.begin_object();
        zorid3::describe_tag(sink, walk.tag());
        sink.key("capped");
        sink.boolean(walk.tag().capped);
        sink.end_object();
        out.append(py::make_tuple(sink.take(), std::move(frames)));
    }
    // A tag no reader can read: its header and the finding that says why.
    if (const std::optional<zorid3::tag_info> unread = zorid3::unread_tag(walk, nf.v2_view())) {
        py_sink sink;
        sink.begin_object();
        zorid3::describe_tag(sink, *unread);
        sink.key("capped");
        sink.boolean(false);
        sink.end_object();
        out.append(py::make_tuple(sink.take(), py::list()));
    }
    return out;
}

// A part that is missing becomes None: number 3 without a total gives (3, None).
py::tuple pair_of(const zorid3::number_pair &p) { return py::make_tuple(number_or_none(p.number), number_or_none(p.total)); }

}  // namespace

PYBIND11_MODULE(_zorid3tag, m) {
    m.doc() = "The compiled half of zorid3tag: reads a file's ID3 tags through the C++ layer.";
    m.attr("version") = ZORID3TAG_VERSION_STRING;
    m.attr("default_max_tag_size") = py::int_(zorid3::default_tag_cap);
    {
        py::list features;
#if ZORID3_HAVE_ZLIB
        features.append("zlib");
#endif
        m.attr("features") = py::reinterpret_steal<py::object>(PyFrozenSet_New(features.ptr()));
    }
    m.attr("picture_key") = py_sink::picture_key;
    m.def("audio_name",
          [](const py::bytes &name) { return zorid3::audio_name(std::string_view(name)); }, py::arg("name"),
          "Whether a file name (bytes) has an audio ending, as zorid3-dump's folder walk takes them.");

    py::class_<native_file>(m, "NativeFile", "What reading one file gave; zorid3tag.File wraps it.")
        .def_property_readonly("properties", [](const native_file &f) { return properties_dict(f.props); },
                               "Every key with its values, sorted by key.")
        .def_property_readonly("title", [](const native_file &f) { return text_or_none(f.props.title()); })
        .def_property_readonly("artist", [](const native_file &f) { return text_or_none(f.props.artist()); })
        .def_property_readonly("album", [](const native_file &f) { return text_or_none(f.props.album()); })
        .def_property_readonly("album_artist", [](const native_file &f) { return text_or_none(f.props.album_artist()); })
        .def_property_readonly("track", [](const native_file &f) { return pair_of(f.props.track()); })
        .def_property_readonly("disc", [](const native_file &f) { return pair_of(f.props.disc()); })
        .def_property_readonly("date",
                               [](const native_file &f) -> py::object {
                                   const std::optional<zorid3::date_parts> d = f.props.date();
                                   if (!d) return py::none();
                                   return py::make_tuple(d->year, number_or_none(d->month), number_or_none(d->day));
                               })
        .def_property_readonly("genres",
                               [](const native_file &f) {
                                   py::list out;
                                   for (const auto &g : f.props.genres()) out.append(py::str(std::string_view(g)));
                                   return out;
                               })
        .def_property_readonly("comment", [](const native_file &f) { return text_or_none(f.props.comment()); })
        .def_property_readonly("lyrics", [](const native_file &f) { return text_or_none(f.props.lyrics()); })
        .def_property_readonly("compilation", [](const native_file &f) { return f.props.compilation(); })
        .def_property_readonly("replay_gain",
                               [](const native_file &f) {
                                   const zorid3::replay_gain g = f.props.gain();
                                   return py::make_tuple(float_or_none(g.track_gain), float_or_none(g.track_peak),
                                                         float_or_none(g.album_gain), float_or_none(g.album_peak));
                               })
        .def_property_readonly("rating",
                               [](const native_file &f) -> py::object {
                                   const auto &r = f.props.rating();
                                   if (!r) return py::none();
                                   return py::make_tuple(r->value, py::str(r->email), r->stars);
                               })
        .def_property_readonly("cover",
                               [](const native_file &f) -> py::object {
                                   const std::optional<zorid3::cover> c = f.props.cover();
                                   if (!c) return py::none();
                                   return py::make_tuple(py::str(c->mime.data(), c->mime.size()), c->type,
                                                         py::str(c->description.data(), c->description.size()),
                                                         py::bytes(reinterpret_cast<const char *>(c->data.data()),
                                                                   c->data.size()),
                                                         py::str(c->format.data(), c->format.size()));
                               })
        .def_property_readonly("chapters",
                               [](const native_file &f) {
                                   py::list out;
                                   for (const zorid3::chapter &c : f.props.chapters()) {
                                       py::list findings;
                                       c.findings.each([&](zorid3::finding x) {
                                           const std::string_view name = zorid3::finding_name(x);
                                           findings.append(py::str(name.data(), name.size()));
                                       });
                                       out.append(py::make_tuple(py::str(c.element_id), c.start, c.end, py::str(c.title),
                                                                 std::move(findings)));
                                   }
                                   return out;
                               })
        .def("audio",
             [](const native_file &f) -> py::object {
                 if (!f.audio) return py::none();
                 py_sink sink;
                 zorid3::describe_audio(sink, *f.audio);
                 return sink.take();
             },
             "The audio's facts as zorid3-dump's JSON \"audio\" object has them, or None.")
        .def("tags", &tags_of, "Each ID3v2 tag: (its members, [(frame object, kind name)]).")
        .def_property_readonly("cut_short", [](const native_file &f) { return f.props.cut_short(); })
        .def_property_readonly("id3v1_findings",
                               [](const native_file &f) {
                                   py::list out;
                                   if (const auto v1 = zorid3::read_id3v1(f.v1_view())) {
                                       v1->findings.each([&](zorid3::finding x) {
                                           const std::string_view name = zorid3::finding_name(x);
                                           out.append(py::str(name.data(), name.size()));
                                       });
                                   }
                                   return out;
                               })
        .def_property_readonly("truncated", [](const native_file &f) { return f.truncated; })
        .def_property_readonly("capped", [](const native_file &f) { return f.capped; })
        .def_property_readonly(
            "unreadable",
            [](const native_file &f) -> std::optional<std::string> {
                if (!f.v2_error || f.v2_error == std::errc::bad_message) return std::nullopt;
                std::string why = zorid3::unreadable_reason(f.v2_view(), f.v2_error);
                if (why.empty()) why = f.v2_error.message();
                return why;
            },
            "Why the first ID3v2 tag cannot be read at all, in zorid3-dump's words; None when it can.")
        .def_property_readonly("size", [](const native_file &f) { return f.size; });

    py::class_<native_scan>(m, "NativeScan", "Files read on native threads, in input order.")
        .def("__iter__", [](py::object self) { return self; })
        .def_property_readonly("waited", &native_scan::waited,
                               "Seconds the caller has waited for files so far (without the GIL).")
        .def("__next__", [](native_scan &s) -> py::tuple {
            size_t index = 0;
            std::unique_ptr<native_file> file;
            int err = 0;
            if (!s.next(index, file, err)) throw py::stop_iteration();
            if (err != 0) return py::make_tuple(index, py::none(), err, py::none());
            return py::make_tuple(index, py::cast(std::move(file)), 0, py::none());
        });
    m.def(
        "scan_paths",
        [](std::vector<std::string> paths, unsigned jobs, size_t cap, const std::optional<std::vector<std::string>> &frames,
           int audio) {
            if (jobs == 0) throw py::value_error("jobs must be at least 1");
            std::vector<zorid3::frame_id> keep = filter_of(frames);
            std::unique_ptr<native_scan> s;
            {
                py::gil_scoped_release nogil;  // starting thousands of threads takes a while
                s = std::make_unique<native_scan>(std::move(paths), jobs, cap, std::move(keep), audio);
            }
            if (const int e = s->start_error()) {
                const std::string what = "could not start thread " + std::to_string(s->started() + 1) + " of " +
                                         std::to_string(std::min<size_t>(jobs, s->size())) + ": " +
                                         std::strerror(e) + " (ask for fewer jobs)";
                PyErr_SetObject(PyExc_OSError, py::make_tuple(e, what).ptr());
                throw py::error_already_set();
            }
            return s;
        },
        py::arg("paths"), py::arg("jobs"), py::arg("max_tag_size"), py::arg("frames") = py::none(), py::arg("audio") = 1,
        "Reads the files at `paths` (bytes) on `jobs` native threads; yields (index, file, errno, None).");

    m.def("read_path", &from_path, py::arg("path"), py::arg("filename"), py::arg("max_tag_size"),
          py::arg("frames") = py::none(), py::arg("audio") = 1, "Reads the file at `path` (bytes); OSError names `filename`.");
    m.def("read_fd", &from_fd, py::arg("fd"), py::arg("filename"), py::arg("max_tag_size"),
          py::arg("frames") = py::none(), py::arg("audio") = 1, "Reads the open regular file `fd` (it stays open).");
    m.def("read_buffer", &from_buffer, py::arg("buffer"), py::arg("max_tag_size"), py::arg("frames") = py::none(),
          py::arg("audio") = 1, py::arg("filename") = py::none(),
          "Reads a whole file held in contiguous bytes (BufferError for a strided view).");
}
