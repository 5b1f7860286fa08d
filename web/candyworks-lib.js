// The browser's side of the web build: the calls our C++ makes into the page (requests through
// fetch, the page's storage, its origin, its life cycle, the loading screen). Linked with
// --js-library; each function here is a C function to the game (declared in src/web/browser.h).

mergeInto(LibraryManager.library, {
  $candyworksText: function (text) {
    const size = lengthBytesUTF8(text) + 1;
    const ptr = _malloc(size);
    stringToUTF8(text, ptr, size);
    return ptr;
  },

  // Whether the service answered the last request, and the game's backlog of requests, for the
  // page's offline notice (Module.candyworksCloud, web/page.js).
  $candyworksCloud: { reachable: true, backlog: 0 },
  $candyworksCloudChanged__deps: ['$candyworksCloud'],
  $candyworksCloudChanged: function () {
    if (typeof Module.candyworksCloud === 'function') {
      Module.candyworksCloud(candyworksCloud.reachable, candyworksCloud.backlog);
    }
  },
  candyworks_cloud_backlog__deps: ['$candyworksCloud', '$candyworksCloudChanged'],
  candyworks_cloud_backlog: function (pending) {
    candyworksCloud.backlog = pending;
    candyworksCloudChanged();
  },

  // One request to the service. Its end comes back through candyworks_fetch_done(id, transport,
  // status, body, retryAfterSeconds) from the event loop, never from inside this call. A small
  // body goes with keepalive, so a save sent as the page closes still reaches the service.
  //
  // The page keeps a copy of each database value it last read or wrote (the newest it knows),
  // so that a read made while the network is out of reach is answered from this device: the
  // game opens and plays offline. The client sends a path's requests one at a time, in order, so
  // the last one to go out holds its newest value. The copies are the player's own record, kept
  // beside the sign-in and the unsent saves in the same storage.
  candyworks_fetch__deps: ['$candyworksText', '$candyworksStorage', '$candyworksCloud', '$candyworksCloudChanged'],
  candyworks_fetch: function (id, method, url, body, token, timeoutMs) {
    const m = UTF8ToString(method);
    const u = UTF8ToString(url);
    const b = UTF8ToString(body);
    const t = UTF8ToString(token);
    const path = new URL(u, window.location.href).pathname;
    const keptKey = path.startsWith('/v1/data/') ? 'candyworks.kept.' + path.substring(9) : null;
    const keep = function (text) {
      if (!keptKey) return;
      try {
        candyworksStorage().setItem(keptKey, text);
      } catch (e) {
        // over the quota: the read offline fails as it would without a copy
      }
    };
    if (m === 'PUT') keep(b);
    const headers = { 'Accept': 'application/json' };
    if (t) headers['Authorization'] = 'Bearer ' + t;
    if (m !== 'GET') headers['Content-Type'] = 'application/json';
    const controller = new AbortController();
    const state = { timedOut: false, aborted: false };
    const timer = setTimeout(function () { state.timedOut = true; controller.abort(); }, timeoutMs);
    Module.candyworksFetches = Module.candyworksFetches || new Map();
    Module.candyworksFetches.set(id, { controller: controller, state: state });
    // Transport outcomes, as platform::cloud::TransportError numbers them.
    const NONE = 0, UNREACHABLE = 1, TIMEOUT = 2, LOST = 3, ABORTED = 5;
    function done(transport, status, text, retryAfter) {
      clearTimeout(timer);
      Module.candyworksFetches.delete(id);
      if (transport !== ABORTED) {
        const reachable = transport === NONE;
        if (reachable && m === 'GET' && status === 200) keep(text);
        if (!reachable && m === 'GET' && keptKey && (transport === UNREACHABLE || transport === TIMEOUT)) {
          const copy = candyworksStorage().getItem(keptKey);
          if (copy !== null) {
            transport = NONE;
            status = 200;
            text = copy;
            retryAfter = -1;
          }
        }
        if (candyworksCloud.reachable !== reachable) {
          candyworksCloud.reachable = reachable;
          candyworksCloudChanged();
        }
      }
      const ptr = candyworksText(text);
      try {
        Module['_candyworks_fetch_done'](id, transport, status, ptr, retryAfter);
      } finally {
        _free(ptr);
      }
    }
    function failed(reached) {
      if (state.aborted) return done(ABORTED, 0, '', -1);
      if (state.timedOut) return done(TIMEOUT, 0, '', -1);
      return done(reached ? LOST : UNREACHABLE, 0, '', -1);
    }
    const init = {
      method: m, headers: headers, signal: controller.signal, cache: 'no-store',
      credentials: 'omit', redirect: 'error', keepalive: b.length < 60000,
    };
    if (m !== 'GET') init.body = b;
    fetch(u, init).then(function (response) {
      const after = response.headers.get('Retry-After');
      const seconds = after !== null && /^[0-9]{1,9}$/.test(after) ? parseInt(after, 10) : -1;
      return response.text().then(function (text) { done(NONE, response.status, text, seconds); },
                                  function () { failed(true); });
    }, function () { failed(false); });
  },

  // The client is closing: every request still out ends Aborted.
  candyworks_fetch_abort_all: function () {
    if (!Module.candyworksFetches) return;
    Module.candyworksFetches.forEach(function (entry) {
      entry.state.aborted = true;
      entry.controller.abort();
    });
  },

  // The page's origin ("http://192.168.1.20:8787"): the service that served the game.
  candyworks_origin__deps: ['$candyworksText'],
  candyworks_origin: function () {
    return candyworksText(window.location.origin);
  },

  // The page's storage (localStorage). Where the browser refuses it (some private modes), the
  // values live in memory for this visit only.
  $candyworksStorage: function () {
    if (Module.candyworksStorage) return Module.candyworksStorage;
    let store = null;
    try {
      store = window.localStorage;
      const probe = 'candyworks.probe';
      store.setItem(probe, '1');
      store.removeItem(probe);
    } catch (e) {
      const map = new Map();
      store = {
        getItem: function (k) { return map.has(k) ? map.get(k) : null; },
        setItem: function (k, v) { map.set(k, String(v)); },
        removeItem: function (k) { map.delete(k); },
        key: function (i) { return Array.from(map.keys())[i] || null; },
        get length() { return map.size; },
      };
    }
    Module.candyworksStorage = store;
    return store;
  },
  candyworks_storage_get__deps: ['$candyworksStorage', '$candyworksText'],
  candyworks_storage_get: function (key) {
    const value = candyworksStorage().getItem(UTF8ToString(key));
    return value === null ? 0 : candyworksText(value);
  },
  candyworks_storage_set__deps: ['$candyworksStorage'],
  candyworks_storage_set: function (key, value) {
    try {
      candyworksStorage().setItem(UTF8ToString(key), UTF8ToString(value));
      return 1;
    } catch (e) {
      return 0;  // over the quota
    }
  },
  candyworks_storage_keys__deps: ['$candyworksStorage', '$candyworksText'],
  candyworks_storage_keys: function (prefix) {
    const p = UTF8ToString(prefix);
    const store = candyworksStorage();
    const keys = [];
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (k !== null && k.startsWith(p)) keys.push(k.substring(p.length));
    }
    return candyworksText(JSON.stringify(keys));
  },

  // The data folder's files kept in the page's storage, one entry a file under `prefix`, as
  // text of one character a byte. Restored before the game starts; saved as they change.
  candyworks_files_restore__deps: ['$FS', '$candyworksStorage'],
  candyworks_files_restore: function (dir, prefix) {
    const d = UTF8ToString(dir);
    const p = UTF8ToString(prefix);
    const store = candyworksStorage();
    FS.mkdirTree(d);
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (k === null || !k.startsWith(p)) continue;
      const name = k.substring(p.length);
      if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) continue;
      const text = store.getItem(k);
      const bytes = new Uint8Array(text.length);
      for (let j = 0; j < text.length; j++) bytes[j] = text.charCodeAt(j) & 0xff;
      FS.writeFile(d + '/' + name, bytes, { mode: 384 });
    }
  },
  candyworks_files_save__deps: ['$FS', '$candyworksStorage'],
  candyworks_files_save: function (dir, prefix) {
    const d = UTF8ToString(dir);
    const p = UTF8ToString(prefix);
    const store = candyworksStorage();
    const present = new Set();
    let ok = 1;
    for (const name of FS.readdir(d)) {
      if (name === '.' || name === '..') continue;
      const path = d + '/' + name;
      if (!FS.isFile(FS.stat(path).mode)) continue;
      present.add(p + name);
      const bytes = FS.readFile(path);
      let text = '';
      for (let j = 0; j < bytes.length; j += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(j, j + 8192));
      }
      if (store.getItem(p + name) === text) continue;
      try {
        store.setItem(p + name, text);
      } catch (e) {
        ok = 0;
      }
    }
    const gone = [];
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (k !== null && k.startsWith(p) && !present.has(k)) gone.push(k);
    }
    for (const k of gone) store.removeItem(k);
    return ok;
  },

  // The page's life cycle into the game: hidden or shown again, and leaving. Registered after
  // the window exists, so the front end's own listeners have queued their events first.
  // SDL's sound output calls the first two from its own JavaScript, without naming them as needs.
  candyworks_watch_page__deps: ['$autoResumeAudioContext', '$dynCall'],
  candyworks_watch_page: function () {
    document.addEventListener('visibilitychange', function () {
      Module['_candyworks_page_hidden'](document.visibilityState === 'hidden' ? 1 : 0);
    });
    window.addEventListener('pagehide', function () { Module['_candyworks_page_leaving'](); });
    window.addEventListener('pageshow', function (event) {
      // Back from the back-forward cache after the quit routine ran: start afresh.
      if (event.persisted) window.location.reload();
    });
    // Browsers keep sound off until the player touches the page; the first tap turns it on.
    const unlock = function () {
      const sdl = Module['SDL2'];
      if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
    };
    ['pointerdown', 'touchend', 'keydown'].forEach(function (type) {
      window.addEventListener(type, unlock, { capture: true });
    });
    // The screen's safe area (notch, rounded corners, home bar) as the page's CSS knows it, in
    // CSS pixels: the game keeps its screen clear of it. Read again whenever the page resizes.
    const probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;' +
      'pointer-events:none;padding:env(safe-area-inset-top,0px) env(safe-area-inset-right,0px) ' +
      'env(safe-area-inset-bottom,0px) env(safe-area-inset-left,0px)';
    document.body.appendChild(probe);
    const insets = function () {
      const style = getComputedStyle(probe);
      const px = function (v) { const n = parseFloat(v); return isFinite(n) && n > 0 ? Math.round(n) : 0; };
      Module['_candyworks_safe_insets'](px(style.paddingTop), px(style.paddingRight),
                                        px(style.paddingBottom), px(style.paddingLeft));
    };
    setTimeout(insets, 0);  // once the game is up (this runs while it starts)
    window.addEventListener('resize', insets);
  },

  // The game drew its first frame: the loading screen goes.
  candyworks_page_ready: function () {
    if (typeof Module.candyworksReady === 'function') Module.candyworksReady();
  },
});
