// exceljs as a peer, in its streaming modes: stream.xlsx.WorkbookWriter (shared strings)
// and stream.xlsx.WorkbookReader.
//   node exceljs_bench.js write N FILE | read FILE      prints secs=...
const ExcelJS = require("exceljs");
const { generate, HEADER } = require("./data.js");

async function main() {
  const [cmd, a, b] = process.argv.slice(2);
  if (cmd === "write") {
    const rows = generate(Number(a));
    const t0 = process.hrtime.bigint();
    const wb = new ExcelJS.stream.xlsx.WorkbookWriter({ filename: b, useSharedStrings: true });
    const ws = wb.addWorksheet("Sheet1");
    ws.addRow(HEADER).commit();
    for (const r of rows) ws.addRow(r).commit();
    ws.commit();
    await wb.commit();
    console.log(`secs=${(Number(process.hrtime.bigint() - t0) / 1e9).toFixed(6)}`);
  } else {
    const t0 = process.hrtime.bigint();
    const reader = new ExcelJS.stream.xlsx.WorkbookReader(a, {
      sharedStrings: "cache", styles: "ignore", hyperlinks: "ignore", worksheets: "emit",
    });
    const rows = [];
    let cells = 0;
    for await (const ws of reader) {
      for await (const row of ws) {
        const v = row.values.slice(1).map((x) => (x == null ? "" : String(x)));
        while (rows.length < row.number - 1) rows.push([]);
        rows.push(v);
        cells += v.length;
      }
      break;  // the first sheet only
    }
    const secs = Number(process.hrtime.bigint() - t0) / 1e9;
    console.log(`secs=${secs.toFixed(6)} rows=${rows.length} cells=${cells}`);
  }
}
main().catch((e) => { console.error(e); process.exit(1); });
