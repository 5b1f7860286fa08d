// The page around the game: the loading screen while the module downloads and compiles, the
// canvas's size, the offline notice, and the service worker that keeps the game for offline
// play. A file of its own (the page's content policy runs no inline script).
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');
  var loading = document.getElementById('loading');
  var fill = document.getElementById('fill');
  var status = document.getElementById('status');
  var wasmFile = '@CANDYWORKS_WASM@';
  var wasmBytes = @CANDYWORKS_WASM_BYTES@;
  // The canvas fills the page, at the device's pixel ratio (the front end sizes its pixels from
  // this CSS size); the front end shows the portrait game in it whole, with the scene's
  // background beside it on a screen of another shape.
  function fit() {
    canvas.style.width = window.innerWidth + 'px';
    canvas.style.height = window.innerHeight + 'px';
  }
  fit();
  window.addEventListener('resize', fit);
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  function progress(share, text) {
    var percent = Math.max(0, Math.min(100, Math.round(share * 100)));
    fill.style.width = percent + '%';
    loading.setAttribute('aria-valuenow', String(percent));
    if (text) status.textContent = text;
  }
  function failed(why) {
    status.textContent = 'The game could not start: ' + why;
    loading.classList.remove('gone');
  }

  // Compiles the module while it downloads, with a progress bar. The browser's own response goes
  // to the compiler (the module file is served as application/wasm), so the browser can keep the
  // compiled code beside the cached file and a warm visit need not compile it again; a copy of
  // the stream counts the bytes for the bar.
  function instantiate(imports, done) {
    function fetchModule() {
      return fetch(wasmFile, { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status + ' for ' + wasmFile);
        return response;
      });
    }
    function count(response) {
      if (!response.body || !response.body.getReader) return;
      var reader = response.body.getReader();
      var received = 0;
      (function pump() {
        reader.read().then(function (step) {
          if (step.done) {
            progress(0.95, 'Starting…');
            return;
          }
          received += step.value.length;
          progress(0.9 * received / wasmBytes, 'Loading…');
          pump();
        }).catch(function () {});
      })();
    }
    // Without streaming compilation: the whole file, then compiled.
    function fromBytes(response) {
      count(response.clone());
      return response.arrayBuffer().then(function (buffer) {
        progress(0.95, 'Starting…');
        return WebAssembly.instantiate(buffer, imports);
      });
    }
    var started = fetchModule().then(function (response) {
      if (typeof WebAssembly.instantiateStreaming !== 'function') return fromBytes(response);
      count(response.clone());
      return WebAssembly.instantiateStreaming(response, imports).catch(function (e) {
        // A server that sends the module as another type: compile it from its bytes instead.
        if (!(e instanceof TypeError)) throw e;
        console.warn('compiling the game from its bytes: ' + (e && e.message ? e.message : e));
        return fetchModule().then(fromBytes);
      });
    });
    started.then(function (result) {
      progress(1, 'Starting…');
      done(result.instance, result.module);
    }).catch(function (e) { failed(e && e.message ? e.message : String(e)); });
    return {};
  }

  // The offline notice: shown while the service cannot be reached (the game plays on, its saves
  // kept in the page's storage), then while those saves go out, and gone once they have landed.
  var notice = document.getElementById('offline');
  var noticeText = document.getElementById('offline-text');
  var cloud = { reachable: true, backlog: 0 };
  function showCloud() {
    if (!cloud.reachable) {
      noticeText.textContent = 'Offline: your progress is kept on this device';
      notice.classList.remove('saving');
      notice.hidden = false;
    } else if (!notice.hidden && cloud.backlog > 0) {
      noticeText.textContent = 'Back online: saving your progress…';
      notice.classList.add('saving');
    } else {
      notice.hidden = true;
    }
  }
  window.addEventListener('offline', function () {
    cloud.reachable = false;
    showCloud();
  });
  window.addEventListener('online', function () {
    // The saves waiting out a retry go now rather than at their next turn; with none waiting,
    // nothing is at stake until the next request says how the service is.
    if (window.Module.calledRun && window.Module._candyworks_network_back) window.Module._candyworks_network_back();
    if (cloud.backlog === 0) cloud.reachable = true;
    showCloud();
  });

  // The sound's audio context, made now, while the module downloads, rather than in the game's
  // start, where making it held up the page for a good part of a frame: SDL's sound output takes
  // the one it finds here. It starts suspended until the player's first touch, as it would
  // there; the first tap turns it on (web/candyworks-lib.js).
  var sound = {};
  var AudioContextType = window.AudioContext || window.webkitAudioContext;
  if (AudioContextType) {
    try {
      sound.audioContext = new AudioContextType();
    } catch (e) {
      console.warn('the game makes its own audio context: ' + (e && e.message ? e.message : e));
    }
  }

  window.Module = {
    canvas: canvas,
    SDL2: sound,
    instantiateWasm: instantiate,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); },
    onAbort: function (what) { failed(String(what)); },
    // The game drew its first frame (see src/web/web_main.cpp).
    candyworksReady: function () {
      loading.classList.add('gone');
      window.candyworksReadyAt = performance.now();
    },
    // How the service answered the last request, and how many requests are still to end (see
    // web/candyworks-lib.js).
    candyworksCloud: function (reachable, backlog) {
      cloud.reachable = reachable;
      cloud.backlog = backlog;
      showCloud();
    },
  };

  // Browsers run a service worker only on a secure origin (HTTPS, or this computer's own
  // addresses); elsewhere the game plays online only.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('@CANDYWORKS_WORKER@').catch(function (e) {
        console.warn('the game cannot be kept for offline play: ' + (e && e.message ? e.message : e));
      });
    });
  }
})();
