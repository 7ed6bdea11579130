// What the browser test and bench_web share: the server on loopback, and Debian's chromium.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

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

// The address out of the server's start-up line (one JSON object a line, on stderr);
// null until that line has come. Lines of another shape are skipped.
function listeningUrl(text) {
  for (const line of text.split('\n')) {
    if (!line.startsWith('{')) continue;
    let j;
    try { j = JSON.parse(line); } catch (e) { continue; }
    if (j.event === 'listening' && typeof j.url === 'string') return j.url;
  }
  return null;
}

// fruittank-server on a free loopback port, serving the web build beside the API.
async function startServer(build, buildWeb) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ft-web-srv-'));
  const child = spawn(path.join(build, 'server', 'fruittank-server'),
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--web', buildWeb],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    const onData = (d) => {
      text += d;
      const u = listeningUrl(text);
      if (u) {
        child.stderr.off('data', onData);
        child.stderr.resume();  // keep draining: a full pipe would stall the server
        resolve(u);
      }
    };
    child.stderr.on('data', onData);
    child.on('exit', (code) => reject(new Error('server exited ' + code + ': ' + text.slice(-2000))));
  });
  const stop = () => {
    child.kill('SIGTERM');
    fs.rmSync(dataDir, { recursive: true, force: true });
  };
  return { child, url, port: Number(new URL(url).port), dataDir, stop };
}

// Headless chromium with a fresh profile; close() removes the profile too.
async function launchBrowser(extraArgs = []) {
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // chromium refuses root otherwise
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ft-web-chromium-'));
  const browser = await puppeteer.launch({ executablePath: findChromium(), args, userDataDir });
  const close = async () => {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return { browser, close };
}

module.exports = { findChromium, listeningUrl, startServer, launchBrowser };
