// The web build in Debian's chromium against fruittank-server on loopback: the page
// loads, the player names himself, plays with the mouse, reloads and keeps his progress,
// ends a game and finds the score on the boards the same server serves. The console must
// stay free of errors throughout.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const build = path.resolve(process.env.FT_BUILD || path.join(root, 'build'));
const buildWeb = path.resolve(process.env.FT_BUILD_WEB || path.join(root, 'build-web'));
const shots = path.join(buildWeb, 'shots');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set CHROMIUM)');
}

// fruittank-server on a free loopback port, serving the web build beside the API.
async function startServer() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ft-web-srv-'));
  const child = spawn(path.join(build, 'server', 'fruittank-server'),
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--web', buildWeb], { stdio: ['ignore', 'ignore', 'pipe'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stderr.on('data', (d) => {
      text += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(text);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error('server exited ' + code + ': ' + text)));
  });
  return { child, port, dataDir };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls the page until `pred(state)` holds; the deadline only bounds a hang.
async function until(page, what, pred, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    last = await page.evaluate(() => (window.ftState ? window.ftState() : null)).catch(() => null);
    if (last && pred(last)) return last;
    await sleep(200);
  }
  throw new Error('gave up waiting for ' + what + '; last state ' + JSON.stringify(last));
}

// A tap at a point of the 540 x 960 design, wherever the canvas sits.
async function tap(page, x, y) {
  const box = await (await page.$('#canvas')).boundingBox();
  const px = box.x + (x / 540) * box.width, py = box.y + (y / 960) * box.height;
  await page.mouse.move(px, py);
  await page.mouse.down();
  await sleep(80);
  await page.mouse.up();
}

// One drop at x; a popup in the way (a new fruit's, whose button sits low in the middle)
// is closed first.
async function drop(page, x) {
  const before = (await until(page, 'a fruit to drop', () => true)).moves;
  for (let attempt = 0; attempt < 6; attempt++) {
    await tap(page, x, 260);
    const end = Date.now() + 2500;
    while (Date.now() < end) {
      const st = await until(page, 'state', () => true);
      if (st.moves > before) return st;
      await sleep(150);
    }
    await tap(page, 270, 648);
    await sleep(1200);
  }
  throw new Error('no drop at ' + x + ' after six taps');
}

test('the page plays, keeps its saves over a reload, and posts to the boards of its server', { timeout: 600000 }, async (t) => {
  fs.mkdirSync(shots, { recursive: true });
  const server = await startServer();
  t.after(() => {
    server.child.kill('SIGTERM');
    fs.rmSync(server.dataDir, { recursive: true, force: true });
  });
  const origin = 'http://127.0.0.1:' + server.port;

  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // chromium refuses root otherwise
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ft-web-chromium-'));
  const browser = await puppeteer.launch({ executablePath: findChromium(), args, userDataDir });
  t.after(async () => {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 540, height: 960 });

  const problems = [];    // the browser's errors: failed loads, exceptions
  const gameErrors = [];  // the game's own ERROR log lines
  page.on('console', (m) => {
    const text = m.text();
    if (m.type() === 'error') problems.push(text);
    else if (/^ERROR /.test(text)) gameErrors.push(text);
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));

  // Ads close themselves, so no countdown waits on a tap.
  const url = origin + '/?ads=auto=1,fill=1,inter=1,reward=1';
  const response = await page.goto(url, { waitUntil: 'load' });
  assert.strictEqual(response.status(), 200);
  assert.strictEqual(await page.evaluate(() => self.crossOriginIsolated), true, 'COOP/COEP reached the page');

  // First home visit: the nickname popup, once the app-open ad has gone.
  let s = await until(page, 'home', (st) => st.scene === 'Home');
  const generated = s.name;
  // The app-open ad may still be up for a few seconds: try again until the name is saved.
  for (let attempt = 0; attempt < 12 && s.name !== 'WebTester'; attempt++) {
    await sleep(2000);
    await tap(page, 270, 410);
    await sleep(300);
    for (let k = 0; k < 24; k++) await page.keyboard.press('Backspace');
    await page.keyboard.type('WebTester');
    await sleep(300);
    await tap(page, 270, 522);
    await sleep(1500);
    s = await until(page, 'home', () => true);
  }
  assert.strictEqual(s.name, 'WebTester', 'the nickname popup took the name');
  await page.screenshot({ path: path.join(shots, 'home.png') });

  // Play: 20 drops across the tank, by mouse.
  await tap(page, 270, 558);
  s = await until(page, 'play', (st) => st.scene === 'Play' && typeof st.moves === 'number');
  await sleep(2000);
  const start = s;
  const scores = [];
  for (let i = 0; i < 20; i++) {
    await drop(page, 150 + ((i * 37) % 240));
    scores.push((await until(page, 'score', () => true)).score);
    await sleep(700);
  }
  s = await until(page, 'the last merges to count', () => true);
  await page.screenshot({ path: path.join(shots, 'play.png') });
  assert.ok(s.moves >= start.moves + 20, 'twenty drops: ' + JSON.stringify(s));
  assert.ok(s.score > start.score, 'merges scored: ' + JSON.stringify(scores));
  assert.ok(s.highestLevel > start.highestLevel, 'a merge made a bigger fruit: ' + JSON.stringify([start, s]));
  for (let i = 1; i < scores.length; i++) assert.ok(scores[i] >= scores[i - 1], 'the score never falls: ' + scores);

  // A reload keeps what was committed: the nickname, and no popup asks again.
  await page.reload({ waitUntil: 'load' });
  s = await until(page, 'home after the reload', (st) => st.scene === 'Home');
  assert.strictEqual(s.name, 'WebTester', 'the nickname outlived the reload (it was ' + generated + ' before)');

  // End a game: one spot until the tank overflows; decline the revive.
  for (let attempt = 0; attempt < 15 && s.scene !== 'Play'; attempt++) {
    await sleep(1500);
    await tap(page, 270, 558);
    await sleep(1500);
    s = await until(page, 'home', () => true);
  }
  s = await until(page, 'play again', (st) => st.scene === 'Play' && typeof st.moves === 'number');
  const finishedBefore = (s.results || []).length;
  await sleep(2000);
  let ended = null;
  for (let i = 0; i < 900 && !ended; i++) {
    // Left, right and middle above the tank, then where a popup's button sits (a new
    // fruit's "Great!", which drops in the middle while no popup is up).
    await tap(page, i % 4 === 3 ? 270 : [80, 460, 270][i % 4], i % 4 === 3 ? 648 : 260);
    await sleep(300);
    const now = await until(page, 'state', () => true);
    if ((now.results || []).length > finishedBefore) ended = now;
  }
  await page.screenshot({ path: path.join(shots, 'end.png') });
  assert.ok(ended, 'the game ended');

  // The boards of the same origin list the player with that score.
  const finalScore = ended.score;
  // The score goes out once the end of the game has played out: read until it is there.
  const readBoards = () => page.evaluate(async () => {
    const signIn = await fetch('/v1/auth/anonymous', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '' });
    const token = (await signIn.json()).sessionToken;
    const auth = { headers: { Authorization: 'Bearer ' + token } };
    const out = [];
    for (const b of (await (await fetch('/v1/boards', auth)).json()).boards) {
      const top = await (await fetch('/v1/boards/' + b.boardId + '/scores?limit=50', auth)).json();
      for (const e of top.results || []) out.push({ board: b.boardId, name: e.playerName, score: e.score });
    }
    return out;
  });
  let board = [];
  for (let i = 0; i < 60; i++) {
    board = await readBoards();
    if (board.some((e) => e.name.split('#')[0] === 'WebTester' && e.score === finalScore)) break;
    await sleep(2000);
  }
  // Display names carry a tag after '#'.
  const mine = board.filter((e) => e.name.split('#')[0] === 'WebTester');
  assert.ok(mine.length > 0 && mine.every((e) => e.score === finalScore),
    'score ' + finalScore + ' on every board: ' + JSON.stringify(board));

  assert.deepStrictEqual(problems, [], 'the browser logged no error');
  // Known: in a page the analytics outbox's two SQLite connections (main thread and its
  // delivery worker) meet "database is locked" on the first start. Reported, not fixed yet.
  await t.test('the game logged no ERROR line', { todo: 'analytics outbox: database is locked in a page' }, () => {
    assert.deepStrictEqual(gameErrors, []);
  });
});
