#!/usr/bin/env node
// The closing table of ./bench: every figure of the run beside its goal, met or missed.
//
// Figures come from two places in the build folder (ZOZIZ_BUILD_DIR, default build/):
//
// 1. bench-figures.jsonl: one JSON object a line, appended by any benchmark (interface/bench/
//    figures.ts for the interface, native/core/bench/bench_figures.h for native code):
//      {"name": "draw + encode, 50 lines, 80 mm, median", "value": 11.2, "unit": "ms",
//       "goal": 20, "better": "lower", "met": true, "group": "printing", "note": "p95 13.0 ms"}
//    name, value: required (value a number; null when the figure could not be measured).
//    unit: text after the value ("ms", "MB", "records/s", "" for a count).
//    goal: a number in the same unit, compared with `better` ("lower", the default: value <= goal;
//      "higher": value >= goal); or a text for a goal no single number states ("≤ 1.5 × the byte
//      loop"), which then needs `met`.
//    met: true or false, overrides the comparison (say it whenever the bench knows better).
//    group: the heading the figure is listed under (default: "other"); note: shown after it.
//    A figure without goal is listed with "—": measured and shown, held to nothing.
// 2. bench-out/*.json: the JSON output of each Google Benchmark binary (--benchmark_out), listed
//    under the binary's name: the real time a run and every counter, with no goal (a goal for
//    such a figure comes from a bench_figures.h line of its own).
// 3. bench-out/vitest.json: the interface benches' own report (vitest bench --outputJson): each
//    bench() sampled at least 5 times, its median and p99, with no goal. The one-run benches that
//    only take figures in their set-up are left out: their figures are lines of kind 1.
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZOZIZ_BUILD_DIR ?? join(root, 'build');

const number = (v) => {
  if (v === null || v === undefined || !Number.isFinite(v)) return 'n/a';
  const a = Math.abs(v);
  const digits = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
  return v.toLocaleString('en', { maximumFractionDigits: digits, minimumFractionDigits: 0 });
};
const withUnit = (v, unit) => (unit ? `${number(v)} ${unit}` : number(v));

function verdict(f) {
  if (typeof f.met === 'boolean') return f.met ? 'met' : 'MISSED';
  if (typeof f.goal !== 'number') return f.goal === undefined || f.goal === null ? '' : '?';
  if (f.value === null || !Number.isFinite(f.value)) return 'MISSED';
  return (f.better === 'higher' ? f.value >= f.goal : f.value <= f.goal) ? 'met' : 'MISSED';
}

function goalText(f) {
  if (f.goal === undefined || f.goal === null) return '—';
  if (typeof f.goal === 'string') return f.goal;
  return `${f.better === 'higher' ? '≥' : '≤'} ${withUnit(f.goal, f.unit ?? '')}`;
}

const rows = [];
const problems = [];

const lines = join(build, 'bench-figures.jsonl');
if (existsSync(lines)) {
  readFileSync(lines, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      if (!line.trim()) return;
      try {
        const f = JSON.parse(line);
        if (typeof f.name !== 'string' || !('value' in f)) throw new Error('needs name and value');
        rows.push({ group: f.group ?? 'other', name: f.name, value: withUnit(f.value, f.unit ?? ''), goal: goalText(f), verdict: verdict(f), note: f.note ?? '' });
      } catch (e) {
        problems.push(`bench-figures.jsonl line ${i + 1}: ${e.message}`);
      }
    });
}

const outDir = join(build, 'bench-out');
if (existsSync(outDir)) {
  for (const file of readdirSync(outDir).filter((f) => f.endsWith('.json')).sort()) {
    let doc;
    try {
      doc = JSON.parse(readFileSync(join(outDir, file), 'utf8'));
    } catch (e) {
      problems.push(`${file}: ${e.message}`);
      continue;
    }
    if (Array.isArray(doc.files)) {
      for (const f of doc.files)
        for (const g of f.groups ?? [])
          for (const b of g.benchmarks ?? []) {
            if (!(b.sampleCount >= 5)) continue;
            rows.push({ group: `vitest ${g.fullName}`, name: b.name, value: withUnit(b.median, 'ms'), goal: '—', verdict: '', note: `p99 ${withUnit(b.p99, 'ms')}, ${b.sampleCount} runs` });
          }
      continue;
    }
    const group = basename(file, '.json');
    for (const b of doc.benchmarks ?? []) {
      if (b.run_type === 'aggregate' && b.aggregate_name !== 'mean') continue;
      const counters = Object.entries(b)
        .filter(([k, v]) => typeof v === 'number' && !['real_time', 'cpu_time', 'iterations', 'repetitions', 'repetition_index', 'threads', 'family_index', 'per_family_instance_index'].includes(k))
        .map(([k, v]) => `${k}=${number(v)}`);
      rows.push({ group, name: `${b.name}${b.label ? ` (${b.label})` : ''}`, value: withUnit(b.real_time, b.time_unit), goal: '—', verdict: '', note: counters.join(' ') });
    }
  }
}

if (rows.length === 0) {
  console.log('No figures were written (see the output above).');
} else {
  const groups = [...new Set(rows.map((r) => r.group))];
  const table = [['figure', 'value', 'goal', '', 'note']];
  for (const g of groups) {
    table.push([`[${g}]`, '', '', '', '']);
    for (const r of rows.filter((x) => x.group === g)) table.push([`  ${r.name}`, r.value, r.goal, r.verdict, r.note]);
  }
  const widths = table[0].map((_, c) => Math.max(...table.map((r) => [...r[c]].length)));
  const pad = (s, w) => s + ' '.repeat(Math.max(0, w - [...s].length));
  const missed = rows.filter((r) => r.verdict === 'MISSED').length;
  const withGoal = rows.filter((r) => r.verdict === 'met' || r.verdict === 'MISSED').length;
  console.log(`\n=== every figure beside its goal (${withGoal - missed} of ${withGoal} goals met)`);
  for (const r of table) console.log(r.map((cell, c) => (c === r.length - 1 ? cell : pad(cell, widths[c]))).join('  ').trimEnd());
}
for (const p of problems) console.log(`bench-table: ${p}`);
