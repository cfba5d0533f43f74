/* The floor for identifying many files: open each one, read its first 4 KiB, close it, and
 * nothing else.  Names come one a line from the file given (or standard input).  Prints the
 * number of files it could open.
 *
 *   vyfi_bare_read [-t N | -p N] [LIST]
 *
 * -t N: N threads of one process take the names in runs of 64; -p N: the same with N
 * processes (one descriptor table each), sharing the count through shared memory. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kRun = 64 };

static char **names;
static size_t count;

struct Shared {
    atomic_size_t next;
    atomic_ulong opened, bytes;
};
static struct Shared *shared;

static void *work(void *arg)
{
    (void)arg;
    char buf[4096];
    unsigned long opened = 0, bytes = 0;
    for (;;) {
        size_t first = atomic_fetch_add(&shared->next, kRun);
        if (first >= count) break;
        size_t end = first + kRun < count ? first + kRun : count;
        for (size_t i = first; i < end; ++i) {
            int fd = open(names[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) bytes += (unsigned long)n;
            close(fd);
            opened++;
        }
    }
    atomic_fetch_add(&shared->opened, opened);
    atomic_fetch_add(&shared->bytes, bytes);
    return NULL;
}

int main(int argc, char **argv)
{
    int threads = 1, processes = 0, a = 1;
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
