// The peer of bench_html_scale: cheerio loads each page once and runs every
// selector on it. Usage: node cheerio_scale.js TABLE DEEP SELECTORS ITERATIONS
// Prints "<page>\t<selector>\t<mean ms>\t<matches>" a line; a run over two
// seconds is not repeated.
const fs = require('fs');
const cheerio = require('cheerio');

const [table, deep, selectorsFile, iterArg] = process.argv.slice(2);
const iterations = Number(iterArg || 5);
const selectors = fs.readFileSync(selectorsFile, 'utf8').split('\n').filter((l) => l.length > 0);
const timeMs = (fn) => {
  let start = process.hrtime.bigint();
  fn();
  const first = Number(process.hrtime.bigint() - start) / 1e6;
  if (first > 2000 || iterations <= 1) return first;
  start = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) fn();
  return Number(process.hrtime.bigint() - start) / 1e6 / iterations;
};
for (const [name, path] of [['table', table], ['deep', deep]]) {
  const $ = cheerio.load(fs.readFileSync(path, 'utf8'));
  for (const sel of selectors) {
    let matches = 0;
    const ms = timeMs(() => { matches = $(sel).length; });
    console.log(`${name}\t${sel}\t${ms.toFixed(3)}\t${matches}`);
  }
}
