/* The system-call floor of a tag scan: walks the folders given, and for each
 * regular file makes the calls zorid3-dump makes and nothing else: open,
 * fstat, read the first 14 bytes, read the rest of the ID3v2 tag they
 * announce, read the last 128 bytes, close.  No parse, no output: what is
 * left of the tool's time above this one's is its own work.
 *
 *   cc -O2 -o floor bench/scan/floor.c && ./floor FOLDER...
 *
 * Prints the number of files and tag bytes read, so that the work cannot be
 * optimised away and the two programs can be seen to read the same files. */
#define _FILE_OFFSET_BITS 64
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long files_read;
static unsigned long long bytes_read;
static unsigned char buf[1 << 20];

/* The length of the ID3v2 tag that starts `h` (14 bytes), 0 when none. */
static uint64_t id3v2_length(const unsigned char *h, size_t n) {
    if (n < 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    uint64_t size = ((uint64_t)h[6] << 21) | ((uint64_t)h[7] << 14) | ((uint64_t)h[8] << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

static void read_file(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    uint64_t size = (uint64_t)st.st_size;
    size_t head = size < 14 ? (size_t)size : 14;
    ssize_t got = pread(fd, buf, head, 0);
    if (got == (ssize_t)head) {
        bytes_read += (unsigned long long)got;
        uint64_t tag = id3v2_length(buf, head);
        if (tag > size) tag = size;
        if (tag > head && tag <= sizeof buf) {
            got = pread(fd, buf + head, (size_t)(tag - head), (off_t)head);
            if (got > 0) bytes_read += (unsigned long long)got;
        }
        if (size >= 128) {
            got = pread(fd, buf, 128, (off_t)(size - 128));
            if (got > 0) bytes_read += (unsigned long long)got;
        }
        ++files_read;
    }
    close(fd);
}

static void walk(const char *dir) {
    DIR *d = opendir(dir);
    if (d == NULL) return;
    size_t len = strlen(dir);
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        size_t n = len + 1 + strlen(e->d_name) + 1;
        char *path = malloc(n);
        if (path == NULL) break;
        snprintf(path, n, "%s/%s", dir, e->d_name);
        if (e->d_type == DT_DIR) walk(path);
        else if (e->d_type == DT_REG) read_file(path);
        free(path);
    }
    closedir(d);
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) walk(argv[i]);
    printf("%lu files, %llu bytes\n", files_read, bytes_read);
    return 0;
}
