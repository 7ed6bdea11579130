// The web build in Debian's chromium against fruittank-server on loopback: the page
// loads, the player names himself, plays with the mouse, reloads and keeps his progress,
// ends a game and finds the score on the boards the same server serves. The console must
// stay free of errors throughout.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser } = require('./harness');

const root = path.resolve(__dirname, '..', '..');
const build = path.resolve(process.env.FT_BUILD || path.join(root, 'build'));
const buildWeb = path.resolve(process.env.FT_BUILD_WEB || path.join(root, 'build-web'));
const shots = path.join(buildWeb, 'shots');

// How often the page's state is read while waiting for it; the deadlines only bound a hang.
const POLL_MS = 100;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const t0 = Date.now();
const trace = (what) => { if (process.env.FT_TRACE) process.stderr.write(((Date.now() - t0) / 1000).toFixed(1) + ' ' + what + '\n'); };

const state = (page) => page.evaluate(() => (window.ftState ? window.ftState() : null)).catch(() => null);

// Reads the page's state until pred(state) holds; null once `seconds` have gone by.
async function poll(page, pred, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const st = await state(page);
    if (st && pred(st)) return st;
    if (Date.now() >= end) return null;
    await pause(POLL_MS);
  }
}

// As poll, but a state that never comes fails the test, saying what was last seen.
async function until(page, what, pred, seconds = 60) {
  trace('until ' + what);
  const st = await poll(page, pred, seconds);
  if (st) return st;
  throw new Error('gave up waiting for ' + what + '; last state ' + JSON.stringify(await state(page)));
}

// The page drew `n` more frames (the game reads input once a frame).
const frames = (page, n) => page.evaluate((k) => new Promise((done) => {
  const step = () => (k-- > 0 ? requestAnimationFrame(step) : done());
  step();
}), n);

// Play from home. Home's buttons take taps once its opening has played out, which the
// state does not show: the tap comes again until the game is there.
async function startGame(page) {
  const playing = (st) => st.scene === 'Play' && typeof st.moves === 'number';
  for (let attempt = 0; attempt < 10; attempt++) {
    await tap(page, 270, 558);
    const st = await poll(page, playing, 5);
    if (st) return st;
  }
  return until(page, 'play', playing, 1);
}

const popupsUp = (st) => (st.popups || []).length > 0;
const takesTaps = (st) => !st.adShowing && (st.popups || []).every((p) => !p.holds);

// A tap at a point of the 540 x 960 design, wherever the canvas sits: press and release
// a few frames apart, once no popup holds taps back.
async function tap(page, x, y) {
  await until(page, 'taps to be taken', takesTaps, 30);
  const box = await (await page.$('#canvas')).boundingBox();
  const px = box.x + (x / 540) * box.width, py = box.y + (y / 960) * box.height;
  await page.mouse.move(px, py);
  await page.mouse.down();
  await frames(page, 3);
  await page.mouse.up();
  await frames(page, 2);
}

// Where the button of the popups that come up in play sits (a new fruit's "Great!", the
// end of a game's), low in the middle.
const POPUP_BUTTON = [270, 648];

// One drop at x. A popup in the way is closed first; a fruit still on its way down
// takes no drop, so the tap comes again until the count of moves grows.
async function drop(page, x) {
  const before = (await until(page, 'a game', (st) => typeof st.moves === 'number')).moves;
  for (let attempt = 0; attempt < 40; attempt++) {
    const st = await state(page);
    if (st && popupsUp(st)) {
      trace('popups ' + JSON.stringify(st.popups));
      await tap(page, ...POPUP_BUTTON);
      await poll(page, (s) => !popupsUp(s), 3);
      continue;
    }
    await tap(page, x, 260);
    const after = await poll(page, (s) => s.moves > before, 0.5);
    if (after) return after;
  }
  throw new Error('no drop at ' + x + '; last state ' + JSON.stringify(await state(page)));
}

test('the page plays, keeps its saves over a reload, and posts to the boards of its server', { timeout: 900000 }, async (t) => {
  fs.mkdirSync(shots, { recursive: true });
  const server = await startServer(build, buildWeb);
  t.after(server.stop);
  const origin = server.url;

  const { browser, close } = await launchBrowser();
  t.after(close);
  const page = await browser.newPage();
  await page.setViewport({ width: 540, height: 960 });

  const problems = [];    // the browser's errors: failed loads, exceptions
  const gameErrors = [];  // the game's own ERROR log lines
  page.on('console', (m) => {
    const text = m.text();
    if (m.type() === 'error') problems.push(text);
    if (m.type() === 'error' || /^(ERROR|WARN) /.test(text)) trace('console ' + text);
    else if (/^ERROR /.test(text)) gameErrors.push(text);
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));

  // Ads close themselves, so no countdown waits on a tap.
  const url = origin + '/?ads=auto=1,fill=1,inter=1,reward=1';
  const response = await page.goto(url, { waitUntil: 'load' });
  assert.strictEqual(response.status(), 200);
  assert.strictEqual(await page.evaluate(() => self.crossOriginIsolated), true, 'COOP/COEP reached the page');

  // First home visit: the nickname popup, once the launch's ads have gone.
  const named = (st) => st.name === 'WebTester' && !(st.popups || []).some((p) => p.name === 'ChangeUserName');
  let s = await until(page, 'the nickname popup', (st) => st.scene === 'Home' &&
    (st.popups || []).some((p) => p.name === 'ChangeUserName') && takesTaps(st));
  const generated = s.name;
  for (let attempt = 0; attempt < 3 && !named(s); attempt++) {
    await tap(page, 270, 410);
    for (let k = 0; k < 24; k++) await page.keyboard.press('Backspace');
    await page.keyboard.type('WebTester');
    await frames(page, 2);
    await tap(page, 270, 522);
    s = (await poll(page, named, 10)) || (await state(page));
  }
  assert.ok(named(s), 'the nickname popup took the name: ' + JSON.stringify(s));
  await page.screenshot({ path: path.join(shots, 'home.png') });

  // Play: 20 drops across the tank, by mouse.
  s = await startGame(page);
  const start = s;
  const scores = [];
  for (let i = 0; i < 20; i++) {
    await drop(page, 150 + ((i * 37) % 240));
    scores.push((await state(page)).score);
  }
  // The last drops' merges play out; the score only grows meanwhile.
  s = await until(page, 'a merge', (st) => st.score > start.score && st.highestLevel > start.highestLevel, 20);
  scores.push(s.score);
  await page.screenshot({ path: path.join(shots, 'play.png') });
  assert.ok(s.moves >= start.moves + 20, 'twenty drops: ' + JSON.stringify(s));
  for (let i = 1; i < scores.length; i++) assert.ok(scores[i] >= scores[i - 1], 'the score never falls: ' + scores);

  // A reload keeps what was committed: the nickname, and no popup asks again.
  await page.reload({ waitUntil: 'load' });
  s = await until(page, 'home after the reload', (st) => st.scene === 'Home' && st.name !== '');
  assert.strictEqual(s.name, 'WebTester', 'the nickname outlived the reload (it was ' + generated + ' before)');
  s = await until(page, 'home without popups', (st) => !popupsUp(st) && takesTaps(st), 20);

  // End a game: every drop at one spot near the left wall, so the pile grows up past the
  // line instead of merging away; the end's popups are closed by their button (the
  // revive declined).
  s = await startGame(page);
  const finishedBefore = (s.results || []).length;
  let ended = null;
  for (let i = 0; i < 2000 && !ended; i++) {
    s = await state(page);
    if ((s.results || []).length > finishedBefore) ended = s;
    else if (s.scene !== 'Play' || popupsUp(s)) {
      trace('popups ' + JSON.stringify(s.popups));
      await tap(page, ...POPUP_BUTTON);
      await poll(page, (st) => !popupsUp(st) || (st.results || []).length > finishedBefore, 3);
    } else {
      await tap(page, 70, 260);
      await poll(page, (st) => st.moves > s.moves || popupsUp(st) || (st.results || []).length > finishedBefore, 0.5);
    }
  }
  await page.screenshot({ path: path.join(shots, 'end.png') });
  assert.ok(ended, 'the game ended: ' + JSON.stringify(s));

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
  // Display names carry a tag after '#'.
  const mineOf = (b) => b.filter((e) => e.name.split('#')[0] === 'WebTester');
  const listed = (b) => mineOf(b).length > 0 && mineOf(b).every((e) => e.score === finalScore);
  let board = await readBoards();
  for (const end = Date.now() + 60000; !listed(board) && Date.now() < end; board = await readBoards()) await pause(500);
  assert.ok(listed(board),
    'score ' + finalScore + ' on every board: ' + JSON.stringify(board));

  assert.deepStrictEqual(problems, [], 'the browser logged no error');
  assert.deepStrictEqual(gameErrors, [], 'the game logged no ERROR line');
});
