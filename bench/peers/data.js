// The benchmark's program rows (see data.txt).
const HEADER = ["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6", "Pause",
  "Mix time, sec"];
function generate(n) {
  const rows = new Array(n);
  for (let i = 1; i <= n; i++) {
    const r = [String((i % 999) + 1)];
    for (let k = 1; k <= 6; k++) r.push(String((i * (k + 3) * 7) % 101));
    r.push(i % 3 === 0 ? "Pause" : "");
    r.push(String(5 + ((i * 37) % 596)));
    rows[i - 1] = r;
  }
  return rows;
}
module.exports = { generate, HEADER };
