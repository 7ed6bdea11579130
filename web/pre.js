// Runs before the game: saves on IndexedDB, arguments from the page's address, and the
// canvas. Emscripten merges this into fruittank.js.
Module.arguments = Module.arguments || [];
(function () {
  // ?scene=Play&fps=1 -> --scene Play --fps; the page always draws in software (the GPU
  // path draws black in headless browsers) and keeps saves in /saves.
  var args = ["--data-dir", "/saves", "--renderer", "software"];
  if (typeof location !== "undefined") {
    var q = new URLSearchParams(location.search);
    q.forEach(function (value, key) {
      if (!/^[a-z][a-z-]*$/.test(key)) return;
      args.push("--" + key);
      if (value !== "" && value !== "1") args.push(value);
    });
  }
  Module.arguments = args.concat(Module.arguments);
})();

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir("/saves");
  FS.mount(IDBFS, {}, "/saves");
  // The game starts once the saved files are back in memory.
  addRunDependency("ft-saves");
  FS.syncfs(true, function (err) {
    if (err) console.warn("PREFS: could not load saves from IndexedDB: " + err);
    removeRunDependency("ft-saves");
  });
});
