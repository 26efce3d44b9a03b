/* libxlsxwriter, the peer for writing: the benchmark's program rows as text cells.
 *   lxw_driver write N FILE [constant]   constant: constant_memory mode (inline strings)
 * Prints secs=..., the time from creating the workbook to its closing (the save). */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[1], "write") != 0) {
        fputs("usage: lxw_driver write N FILE [constant]\n", stderr);
        return 2;
    }
    long n = atol(argv[2]);
    int constant = argc > 4 && strcmp(argv[4], "constant") == 0;
    /* The rows first, as the other drivers hold them before writing. */
    char(*cells)[9][8] = malloc(sizeof *cells * (size_t)n);
    for (long i = 1; i <= n; ++i) {
        char(*r)[8] = cells[i - 1];
        snprintf(r[0], 8, "%ld", i % 999 + 1);
        for (long k = 1; k <= 6; ++k) snprintf(r[k], 8, "%ld", (i * (k + 3) * 7) % 101);
        snprintf(r[7], 8, "%s", i % 3 == 0 ? "Pause" : "");
        snprintf(r[8], 8, "%ld", 5 + (i * 37) % 596);
    }
    static const char* header[9] = {"PRG No", "Comp 1", "Comp 2", "Comp 3",       "Comp 4",
                                    "Comp 5", "Comp 6", "Pause",  "Mix time, sec"};
    double t0 = now();
    lxw_workbook_options opt = {.constant_memory = constant ? LXW_TRUE : LXW_FALSE, .tmpdir = NULL};
    lxw_workbook* wb = workbook_new_opt(argv[3], &opt);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    for (int c = 0; c < 9; ++c) worksheet_write_string(ws, 0, (lxw_col_t)c, header[c], NULL);
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 9; ++c)
            worksheet_write_string(ws, (lxw_row_t)(i + 1), (lxw_col_t)c, cells[i][c], NULL);
    lxw_error err = workbook_close(wb);
    double secs = now() - t0;
    free(cells);
    if (err != LXW_NO_ERROR) {
        fprintf(stderr, "%s\n", lxw_strerror(err));
        return 1;
    }
    printf("secs=%.6f\n", secs);
    return 0;
}
