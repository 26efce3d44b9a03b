// SheetJS (npm "xlsx") as a peer. Writing: aoa_to_sheet + writeFile with shared strings
// and deflate (as ours); reading: readFile in dense mode + sheet_to_json as text rows.
//   node sheetjs_bench.js write N FILE | read FILE      prints secs=...
const XLSX = require("xlsx");
const { generate, HEADER } = require("./data.js");

const [cmd, a, b] = process.argv.slice(2);
if (cmd === "write") {
  const rows = generate(Number(a));
  const t0 = process.hrtime.bigint();
  const ws = XLSX.utils.aoa_to_sheet([HEADER, ...rows]);
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, "Sheet1");
  XLSX.writeFile(wb, b, { bookSST: true, compression: true });
  console.log(`secs=${(Number(process.hrtime.bigint() - t0) / 1e9).toFixed(6)}`);
} else {
  const t0 = process.hrtime.bigint();
  const wb = XLSX.readFile(a, { dense: true });
  const rows = XLSX.utils.sheet_to_json(wb.Sheets[wb.SheetNames[0]], {
    header: 1, raw: false, defval: "", blankrows: true,
  });
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  let cells = 0;
  for (const r of rows) cells += r.length;
  console.log(`secs=${secs.toFixed(6)} rows=${rows.length} cells=${cells}`);
}
