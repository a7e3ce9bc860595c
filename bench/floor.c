// SPDX-License-Identifier: BSD-2-Clause
/* The system-call floor of a crlfix run, for the benchmark: the same calls, no work between them.
 *
 *   floor INPUT RECORDS LENGTH [COPY]
 *
 * Writes a 65-byte announcement and an empty record, reads INPUT in 1024-byte blocks, and writes
 * RECORDS console records of LENGTH bytes each (CR LF included) to standard output, spread evenly
 * over the blocks, each one write. With COPY it opens FIXED.TXT, cuts it, and writes COPY bytes of
 * the blocks to it in 1024-byte writes as the blocks go by, the rest at the end. It ends with the
 * 13-byte stop message. Not part of the product; bench/run builds it.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { blockSize = 1024, longestRecord = 128 };

static void put(int fd, const void* bytes, size_t size) {
    if (write(fd, bytes, size) != (ssize_t)size) {
        perror("floor: write");
        exit(1);
    }
}

struct Copy {
    int fd;
    unsigned long long total;  /* bytes to write in all */
    unsigned long long handed; /* bytes put into the buffer so far */
    size_t used;
    unsigned char buffer[blockSize];
};

/* Moves the share of the copy that is due once `taken` input bytes of `size` are in. */
static void copyShare(struct Copy* copy, const unsigned char* block, size_t got, unsigned long long taken,
                      unsigned long long size) {
    const unsigned long long due = taken >= size ? copy->total : copy->total * taken / size;
    size_t from = 0;
    while (copy->handed < due) {
        size_t take = blockSize - copy->used;
        if (take > due - copy->handed) take = (size_t)(due - copy->handed);
        if (take > got - from) take = got - from;
        memcpy(copy->buffer + copy->used, block + from, take);
        copy->used += take;
        copy->handed += take;
        from = (from + take) % got; /* a copy longer than its input reuses the block */
        if (copy->used == blockSize) {
            put(copy->fd, copy->buffer, blockSize);
            copy->used = 0;
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        fputs("usage: floor INPUT RECORDS LENGTH [COPY]\n", stderr);
        return 2;
    }
    const unsigned long long records = strtoull(argv[2], NULL, 10);
    size_t length = strtoul(argv[3], NULL, 10);
    if (length > longestRecord) length = longestRecord;
    char record[longestRecord];
    memset(record, 'r', sizeof record);
    record[0] = '\r';
    record[1] = '\n';

    char announcement[65];
    memset(announcement, ' ', sizeof announcement);
    put(1, announcement, sizeof announcement);
    put(1, "\r\n", 2);

    const int in = open(argv[1], O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0) {
        perror(argv[1]);
        return 1;
    }
    const unsigned long long size = (unsigned long long)info.st_size;
    const unsigned long long blocks = (size + blockSize - 1) / blockSize;

    static struct Copy copy;
    copy.fd = -1;
    if (argc == 5) {
        copy.total = strtoull(argv[4], NULL, 10);
        copy.fd = open("FIXED.TXT", O_RDWR | O_CREAT, 0644);
        if (copy.fd < 0 || ftruncate(copy.fd, 0) != 0) {
            perror("FIXED.TXT");
            return 1;
        }
    }

    unsigned char block[blockSize];
    unsigned long long taken = 0, blockNumber = 0, written = 0;
    for (ssize_t got; (got = read(in, block, blockSize)) > 0;) {
        taken += (unsigned long long)got;
        ++blockNumber;
        if (copy.fd >= 0) copyShare(&copy, block, (size_t)got, taken, size);
        const unsigned long long due = blocks == 0 ? records : records * blockNumber / blocks;
        for (; written < due; ++written) put(1, record, length);
    }
    for (; written < records; ++written) put(1, record, length);
    close(in);
    if (copy.fd >= 0) {
        if (copy.used > 0) put(copy.fd, copy.buffer, copy.used);
        close(copy.fd);
    }
    put(1, "\r\n\b\b\b\b\b\b\b\b\b\r\n", 13);
    return 0;
}
