// bench_web: the web build beside the native one, in one run (make bench; needs make web).
// Prints web_frame_ratio (median frame of the same bot game, same scene and size, software
// back end, wasm in chromium / native), the web p99 at 1080 x 1920, web_first_frame_ms
// (page load to first drawn frame) and web_wasm_gzip_bytes. bench_web runs it on 2 cores
// (taskset), the native game and chromium alike.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const build = path.resolve(process.env.FT_BUILD || path.join(root, 'build'));
const buildWeb = path.resolve(process.env.FT_BUILD_WEB || path.join(root, 'build-web'));
const { startServer, launchBrowser } = require(path.join(root, 'tests', 'web', 'harness'));
// --smoke (make test): a short game, every figure line printed, none judged.
const smoke = process.argv.includes('--smoke');
const FRAMES = Number(process.env.FT_BENCH_FRAMES || (smoke ? 90 : 900));
const common = ['--autoplay', '--stats', '--renderer', 'software', '--seed', '7', '--fixed-dt', '0.0166667',
  '--scene', 'Play', '--ads', 'auto=1'];

function tmp(tag) { return fs.mkdtempSync(path.join(os.tmpdir(), 'ft-bench-web-' + tag + '-')); }

// The native game in a real window (Xvfb), the same bot game.
function native(size, url) {
  const data = tmp('native');
  const [w, h] = size.split('x');
  const r = spawnSync('xvfb-run', ['-a', '-s', `-screen 0 ${Number(w) + 64}x${Number(h) + 64}x24`,
    path.join(build, 'fruittank'), ...common, '--frames', String(FRAMES), '--window', size, '--data-dir', data, '--server', url],
    { encoding: 'utf8', env: { ...process.env, SDL_AUDIODRIVER: 'dummy' }, maxBuffer: 64 << 20 });
  fs.rmSync(data, { recursive: true, force: true });
  const line = (r.stdout || '').split('\n').find((l) => l.startsWith('{"ad_breaks"') || l.includes('"frame_ms_median"'));
  if (!line) throw new Error('native run printed no stats: ' + (r.stderr || '').slice(-400));
  return JSON.parse(line);
}

// The same game in chromium; the game prints its stats line when the frames are done.
async function web(port, size) {
  const [w, h] = size.split('x').map(Number);
  const { browser, close } = await launchBrowser([`--window-size=${w},${h}`]);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: w, height: h });
    // The game prints its stats line once its frames are done.
    let gotStats;
    const statsLine = new Promise((resolve) => { gotStats = resolve; });
    page.on('console', (m) => {
      const t = m.text();
      if (process.env.FT_TRACE) process.stderr.write('page: ' + t.slice(0, 160) + '\n');
      if (!t.startsWith('{') || !t.includes('"frame_ms_median"')) return;
      let j = null;
      try { j = JSON.parse(t); } catch (e) { process.stderr.write('bench_web: unreadable stats: ' + t.slice(0, 200) + '\n'); }
      if (j && typeof j.frame_ms_median === 'number') gotStats(j);
    });
    page.on('pageerror', (e) => process.stderr.write('bench_web: page error: ' + e.message + '\n'));
    // The page always draws in software: its own --renderer is not given twice.
    const query = common.filter((a, i) => a !== '--renderer' && common[i - 1] !== '--renderer')
      .concat(['--frames', String(FRAMES), '--window', size]).join(' ')
      .replace(/--([a-z-]+) ?([^-][^ ]*)?/g, (all, k, v) => (v ? `${k}=${encodeURIComponent(v)}&` : `${k}=1&`));
    await page.goto(`http://127.0.0.1:${port}/?${query}`, { waitUntil: 'load' });
    // Bounds a hang only: a page that stopped prints nothing.
    let timer;
    const stats = await Promise.race([statsLine, new Promise((resolve) => { timer = setTimeout(resolve, 300000, null); })]);
    clearTimeout(timer);
    if (process.env.FT_TRACE) process.stderr.write('stats: ' + JSON.stringify(stats).slice(0, 100) + '\n');
    if (!stats) throw new Error('the page printed no stats in five minutes');
    const firstFrame = await page.evaluate(() => window.ftFirstFrameMs);
    return { stats, firstFrame };
  } finally {
    await close();
  }
}

(async () => {
  if (!fs.existsSync(path.join(buildWeb, 'fruittank.wasm'))) {
    console.log('bench_web: skipped: no web build (make web)');
    return;
  }
  const server = await startServer(build, buildWeb);
  const url = server.url;
  try {
    const size = '540x960';
    const step = (what) => process.stderr.write('bench_web: ' + what + '\n');
    step('native ' + size);
    const n = native(size, url);
    step('web ' + size);
    const w = await web(server.port, size);
    step('web 1080x1920');
    const big = await web(server.port, '1080x1920');
    const gz = fs.statSync(path.join(buildWeb, 'fruittank.wasm.gz')).size;
    const f = (x) => Number(x).toFixed(2);
    console.log(`bench_web: ${FRAMES} bot frames of Play, software back end, chromium on cores 0-1`);
    console.log(`  native ${size}: median ${f(n.frame_ms_median)} ms, p99 ${f(n.frame_ms_p99)} ms`);
    console.log(`  web    ${size}: median ${f(w.stats.frame_ms_median)} ms, p99 ${f(w.stats.frame_ms_p99)} ms`);
    console.log(`  web  1080x1920: median ${f(big.stats.frame_ms_median)} ms, p99 ${f(big.stats.frame_ms_p99)} ms (goal < 16.6)`);
    console.log(`web_frame_ratio ${f(w.stats.frame_ms_median / n.frame_ms_median)} (goal <= 2.0)`);
    console.log(`web_p99_1080x1920_ms ${f(big.stats.frame_ms_p99)} (goal < 16.6)`);
    console.log(`web_first_frame_ms ${Math.round(w.firstFrame)} (goal <= 1500)`);
    console.log(`web_wasm_gzip_bytes ${gz} (goal <= 2000000)`);
  } finally {
    server.stop();
  }
})().catch((e) => { console.log('bench_web: failed: ' + e.message); process.exitCode = 1; });
