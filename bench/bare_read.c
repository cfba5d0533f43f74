/* The floor for identifying many files: open each one, read its first 4 KiB, close it, and
 * nothing else.  Names come one a line from the file given (or standard input).  Prints the
 * number of files it could open.
 *
 *   vyfi_bare_read [-s] [-t N | -p N] [LIST]
 *
 * -t N: N threads of one process take the names in runs of 64; -p N: the same with N
 * processes (one descriptor table each), sharing the count through shared memory.
 *
 * -s: instead of the bare loop, the system calls vyfi itself makes for a name from a list,
 * and nothing else: the entry looked up in its directory (held open while names stay in it),
 * so that a FIFO or device is never opened; the open; an fstat, since the entry may have
 * changed; one read of up to 64 KiB, the window that identification and the content class of
 * an unclaimed file read; for a larger file, one read of its last 4 KiB; the close.  How fast
 * vyfi could be if identification cost nothing. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kRun = 64 };

static char **names;
static size_t count;
static int calls;  /* -s */

struct Shared {
    atomic_size_t next;
    atomic_ulong opened, bytes;
};
static struct Shared *shared;

/* One name as vyfi opens it (-s); the bytes read, or -1 when it was not opened. */
static long vyfiCalls(const char *path, int *dirfd, char *held, size_t heldCap, unsigned char *buf)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    size_t dirLen = slash ? (size_t)(slash - path) : 0;
    if (dirLen + 1 > heldCap) return -1;
    if (*dirfd < 0 || strlen(held) != dirLen || memcmp(held, path, dirLen) != 0) {
        if (*dirfd >= 0) close(*dirfd);
        memcpy(held, path, dirLen);
        held[dirLen] = 0;
        *dirfd = open(dirLen ? held : (slash ? "/" : "."), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirfd < 0) return -1;
    }
    struct stat st;
    if (fstatat(*dirfd, base, &st, 0) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = openat(*dirfd, base, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    long got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t n = read(fd, buf, 65536);
        if (n > 0) got = n;
        if (st.st_size > 65536) {
            n = pread(fd, buf, 4096, st.st_size - 4096);
            if (n > 0) got += n;
        }
    }
    close(fd);
    return got;
}

static void *work(void *arg)
{
    (void)arg;
    char buf[4096];
    unsigned char *window = calls ? malloc(65536) : NULL;
    char held[8192] = "";
    int dirfd = -1;
    unsigned long opened = 0, bytes = 0;
    for (;;) {
        size_t first = atomic_fetch_add(&shared->next, kRun);
        if (first >= count) break;
        size_t end = first + kRun < count ? first + kRun : count;
        for (size_t i = first; i < end; ++i) {
            if (window) {
                long n = vyfiCalls(names[i], &dirfd, held, sizeof held, window);
                if (n >= 0) bytes += (unsigned long)n, opened++;
                continue;
            }
            int fd = open(names[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) bytes += (unsigned long)n;
            close(fd);
            opened++;
        }
    }
    if (dirfd >= 0) close(dirfd);
    free(window);
    atomic_fetch_add(&shared->opened, opened);
    atomic_fetch_add(&shared->bytes, bytes);
    return NULL;
}

int main(int argc, char **argv)
{
    int threads = 1, processes = 0, a = 1;
    if (a < argc && strcmp(argv[a], "-s") == 0) calls = 1, a += 1;
    if (a + 1 < argc && strcmp(argv[a], "-t") == 0) threads = atoi(argv[a + 1]), a += 2;
    else if (a + 1 < argc && strcmp(argv[a], "-p") == 0) processes = atoi(argv[a + 1]), a += 2;
    if (threads < 1) threads = 1;
    FILE *list = a < argc ? fopen(argv[a], "r") : stdin;
    if (!list) {
        perror(argv[a]);
        return 2;
    }
    size_t cap = 1024;
    names = malloc(cap * sizeof *names);
    static char name[8192];
    while (names && fgets(name, sizeof name, list)) {
        name[strcspn(name, "\n")] = 0;
        if (count == cap) names = realloc(names, (cap *= 2) * sizeof *names);
        if (names) names[count++] = strdup(name);
    }
    if (!names) return 2;
    shared = mmap(NULL, sizeof *shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 2;
    if (processes > 0) {
        for (int k = 0; k < processes; ++k)
            if (fork() == 0) {
                work(NULL);
                _exit(0);
            }
        while (wait(NULL) > 0) {}
    } else {
        pthread_t t[256];
        if (threads > 256) threads = 256;
        for (int k = 0; k < threads; ++k) pthread_create(&t[k], NULL, work, NULL);
        for (int k = 0; k < threads; ++k) pthread_join(t[k], NULL);
    }
    printf("%lu files, %lu bytes\n", (unsigned long)shared->opened, (unsigned long)shared->bytes);
    return 0;
}
