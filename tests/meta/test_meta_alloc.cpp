// libzorid3meta when memory runs out, and on several threads at once.
//
// The sweep fails each allocation of a read in turn, on every corpus file and
// fixture, through the path (also with the audio), the descriptor and
// memory: each must give
// -ENOMEM, no handle, and nothing left allocated (or, for a nothrow one whose
// caller does without it, the same read); one past the last, the read
// succeeds as before.  The library's own objects are linked in here and the
// global operator new replaced, so every allocation of its containers, and
// zlib's, comes through the hook below: a countdown that lives in a thread-local variable
// of this test program, not in the library (which keeps no state).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "zorid3meta.h"

namespace {

// The hook: while armed, allocations are counted and the fail_at-th fails,
// the nothrow ones too: zlib's state and window come through them
// (zorid3/zlib.hpp), and so does std::stable_sort's buffer, whose caller has
// a way without it (failed_nothrow tells the sweep which kind failed).
// fail_nothrow fails every nothrow one.
thread_local bool armed = false;
thread_local unsigned long made = 0;
thread_local unsigned long fail_at = 0;  // 0: none fails
thread_local bool failed_nothrow = false;
thread_local bool fail_nothrow = false;
thread_local long live = 0;              // blocks obtained and not yet released while armed

void *take(size_t n, bool nothrow) noexcept {
    if (armed) {
        if (++made == fail_at || (nothrow && fail_nothrow)) {
            failed_nothrow = nothrow;
            return nullptr;
        }
        ++live;
    }
    return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void *operator new(size_t n) {
    if (void *p = take(n, false)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return ::operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return take(n, true); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return take(n, true); }
void operator delete(void *p) noexcept {
    if (p != nullptr && armed) --live;
    std::free(p);
}
void operator delete[](void *p) noexcept { ::operator delete(p); }
void operator delete(void *p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void *p, size_t) noexcept { ::operator delete(p); }

namespace {

namespace fs = std::filesystem;

struct arm {
    explicit arm(unsigned long fail, bool every_nothrow = false) {
        made = 0;
        live = 0;
        fail_at = fail;
        failed_nothrow = false;
        fail_nothrow = every_nothrow;
        armed = true;
    }
    ~arm() {
        armed = false;
        fail_nothrow = false;
    }
};

std::vector<unsigned char> slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The repository's corpus files and fixtures, and the shared ones when present.
std::vector<fs::path> inputs(bool shared) {
    std::vector<fs::path> out;
    const fs::path data(ZORID3_TEST_DATA);
    const std::vector<fs::path> dirs =
        shared ? std::vector<fs::path>{fs::path(ZORID3_SHARED_CORPUS)}
               : std::vector<fs::path>{data / "corpus", data / "kinds", data / "meta"};
    for (const fs::path &dir : dirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".mp3" || ext == ".id3")) out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

enum class source { path, fd, memory, audio };

int read(source s, const fs::path &p, const std::vector<unsigned char> &bytes, zorid3_meta **m) {
    switch (s) {
    case source::path: return zorid3_meta_read_path(p.c_str(), nullptr, m);
    case source::fd: {
        const int fd = ::open(p.c_str(), O_RDONLY);
        const int r = zorid3_meta_read_fd(fd, nullptr, m);
        if (fd >= 0) ::close(fd);
        return r;
    }
    case source::memory: return zorid3_meta_read_memory(bytes.data(), bytes.size(), nullptr, m);
    case source::audio: {  // everything, the audio too
        zorid3_meta_options o{};
        o.size = sizeof o;
        o.parts = ZORID3_META_PROPERTIES | ZORID3_META_FRAMES | ZORID3_META_AUDIO;
        return zorid3_meta_read_path(p.c_str(), &o, m);
    }
    }
    return -EINVAL;
}

// Everything a handle gives of its properties and frames, as one text.
std::string summary(const zorid3_meta *m) {
    std::string out;
    for (size_t k = 0; k < zorid3_meta_property_count(m); ++k) {
        out += zorid3_meta_property_key(m, k).s;
        for (size_t v = 0; v < zorid3_meta_value_count(m, k); ++v) out.append("=").append(zorid3_meta_value(m, k, v).s);
        out += '\n';
    }
    for (size_t i = 0; i < zorid3_meta_frame_count(m); ++i) {
        zorid3_meta_frame_info info{};
        info.size = sizeof info;
        zorid3_meta_frame_info_of(zorid3_meta_frame_at(m, i), &info);
        out.append(info.id).append(" ").append(std::to_string(info.data_size)).append(" ");
        out.append(std::to_string(info.field_count)).append("\n");
    }
    zorid3_meta_picture p{};
    p.size = sizeof p;
    if (zorid3_meta_cover(m, &p) == 1) out.append("cover ").append(std::to_string(p.data_size)).append("\n");
    zorid3_meta_audio a{};
    a.size = sizeof a;
    if (zorid3_meta_audio_of(m, &a) == 1)
        out.append("audio ").append(std::to_string(a.samples)).append(" ").append(std::to_string(a.bitrate)).append("\n");
    return out;
}

void sweep(const fs::path &p) {
    SCOPED_TRACE(p.filename().string());
    const std::vector<unsigned char> bytes = slurp(p);
    for (source s : {source::path, source::fd, source::memory, source::audio}) {
        SCOPED_TRACE(s == source::path ? "path" : s == source::fd ? "fd" : s == source::memory ? "memory" : "audio");
        zorid3_meta *m = nullptr;
        unsigned long total = 0;
        {
            const arm counting(0);
            ASSERT_EQ(read(s, p, bytes, &m), 0);
            total = made;
        }
        ASSERT_NE(m, nullptr);
        const std::string want = summary(m);
        zorid3_meta_free(m);
        ASSERT_GT(total, 0u);
        for (unsigned long k = 1; k <= total; ++k) {
            zorid3_meta *failed = reinterpret_cast<zorid3_meta *>(&total);
            int r = 0;
            long left = 0;
            bool same = true;
            {
                const arm counting(k);
                r = read(s, p, bytes, &failed);
                if (r == 0 && failed_nothrow) {  // a way without it: the same read
                    same = summary(failed) == want;
                    zorid3_meta_free(failed);
                    failed = nullptr;
                }
                left = live;
            }
            if (r == 0 && failed_nothrow) {
                EXPECT_TRUE(same) << "nothrow allocation " << k << " of " << total << " failed, and the read changed";
                EXPECT_EQ(left, 0) << "blocks left behind when allocation " << k << " failed";
                if (!same || left != 0) break;
                continue;
            }
            EXPECT_EQ(r, -ENOMEM) << "allocation " << k << " of " << total;
            EXPECT_EQ(failed, nullptr);
            EXPECT_EQ(left, 0) << "blocks left behind when allocation " << k << " failed";
            if (r == 0) zorid3_meta_free(failed);
            if (r != -ENOMEM || left != 0) break;  // one report per file is enough
        }
        {
            const arm counting(total + 1);
            ASSERT_EQ(read(s, p, bytes, &m), 0);
        }
        EXPECT_EQ(summary(m), want);
        zorid3_meta_free(m);
    }
}

TEST(MetaAllocation, EachFailureGivesENOMEMAndLeaksNothing) {
    const std::vector<fs::path> files = inputs(false);
    ASSERT_GT(files.size(), 30u);
    for (const fs::path &p : files) sweep(p);
}

// zlib's own memory is the program's too: when none can be had, a file
// with compressed frames gives -ENOMEM and nothing left behind, where zlib's
// failure once made a damaged frame and a lost cover; a file without them
// reads as ever (std::stable_sort does without its buffer).
TEST(MetaAllocation, ZlibWithoutMemoryGivesENOMEM) {
    const fs::path data(ZORID3_TEST_DATA);
    struct Case {
        fs::path file;
        int want;
    } cases[] = {
        {data / "meta" / "eyed3-v23-cover-compressed.mp3", -ENOMEM},
        {data / "meta" / "eyed3-v24-cover-compressed.mp3", -ENOMEM},
        {data / "corpus" / "eyed3-v23-compressed.mp3", -ENOMEM},
        {data / "corpus" / "eyed3-v24-default.mp3", 0},
    };
    for (const Case &c : cases) {
        zorid3_meta *m = reinterpret_cast<zorid3_meta *>(&live);
        int r = 0;
        long left = 0;
        {
            const arm counting(0, true);
            r = zorid3_meta_read_path(c.file.c_str(), nullptr, &m);
            if (r == 0) zorid3_meta_free(m);
            left = live;
        }
        EXPECT_EQ(r, c.want) << c.file.filename();
        if (r != 0) {
            EXPECT_EQ(m, nullptr) << c.file.filename();
        }
        EXPECT_EQ(left, 0) << c.file.filename();
    }
}

TEST(MetaAllocation, SharedCorpus) {
    const std::vector<fs::path> files = inputs(true);
    if (files.empty()) GTEST_SKIP() << "no shared corpus beside the checkout";
    for (const fs::path &p : files) sweep(p);
}

// Handles made and read on several threads at once give what one thread gets.
TEST(MetaThreads, ReadsOnManyThreadsAgree) {
    const std::vector<fs::path> files = inputs(false);
    std::vector<std::string> want;
    for (const fs::path &p : files) {
        zorid3_meta *m = nullptr;
        ASSERT_EQ(zorid3_meta_read_path(p.c_str(), nullptr, &m), 0) << p;
        want.push_back(summary(m));
        zorid3_meta_free(m);
    }
    constexpr int threads = 4;
    std::vector<int> bad(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t i = 0; i < files.size(); ++i) {
                    const size_t at = (i + size_t(t) * 7) % files.size();
                    zorid3_meta *m = nullptr;
                    if (zorid3_meta_read_path(files[at].c_str(), nullptr, &m) != 0 || summary(m) != want[at]) ++bad[size_t(t)];
                    zorid3_meta_free(m);
                }
            }
        });
    }
    for (std::thread &t : pool) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(bad[size_t(t)], 0) << "thread " << t;
}

}  // namespace
