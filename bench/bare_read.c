/* The floor for identifying many files: open each one, read its first 4 KiB, close it, and
 * nothing else.  Names come one a line from the file given (or standard input).  Prints the
 * number of files it could open. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    FILE *list = argc > 1 ? fopen(argv[1], "r") : stdin;
    if (!list) {
        perror(argv[1]);
        return 2;
    }
    static char name[8192];
    static char buf[4096];
    unsigned long opened = 0, bytes = 0;
    while (fgets(name, sizeof name, list)) {
        name[strcspn(name, "\n")] = 0;
        int fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) bytes += (unsigned long)n;
        close(fd);
        opened++;
    }
    printf("%lu files, %lu bytes\n", opened, bytes);
    return 0;
}
