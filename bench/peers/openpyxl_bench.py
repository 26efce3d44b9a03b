"""openpyxl as a peer: write_only mode for writing, read_only mode for reading.
   openpyxl_bench.py write N FILE | read FILE     prints secs=..."""
import sys
import time

import openpyxl

HEADER = ["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6", "Pause",
          "Mix time, sec"]


def generate(n):
    return [[str(i % 999 + 1)] + [str((i * (k + 3) * 7) % 101) for k in range(1, 7)] +
            ["Pause" if i % 3 == 0 else "", str(5 + (i * 37) % 596)] for i in range(1, n + 1)]


def main():
    if sys.argv[1] == "write":
        rows = generate(int(sys.argv[2]))
        t0 = time.perf_counter()
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("Sheet1")
        ws.append(HEADER)
        for r in rows:
            ws.append(r)
        wb.save(sys.argv[3])
        print("secs=%.6f" % (time.perf_counter() - t0))
    else:
        t0 = time.perf_counter()
        wb = openpyxl.load_workbook(sys.argv[2], read_only=True)
        ws = wb.worksheets[0]
        rows = [["" if v is None else str(v) for v in r] for r in ws.iter_rows(values_only=True)]
        wb.close()
        secs = time.perf_counter() - t0
        print("secs=%.6f rows=%d cells=%d" % (secs, len(rows), sum(len(r) for r in rows)))


main()
