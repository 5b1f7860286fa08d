// The web bench's reference page: a line of text, as the game's loading screen has, and one
// canvas at the device's pixel ratio, filled and lettered in the first animation frame, which it
// reports under the same name as the game's first frame.
// With ?sw it also registers a service worker that keeps it for an offline launch.
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');
  canvas.style.width = window.innerWidth + 'px';
  canvas.style.height = window.innerHeight + 'px';
  canvas.width = Math.round(window.innerWidth * devicePixelRatio);
  canvas.height = Math.round(window.innerHeight * devicePixelRatio);
  requestAnimationFrame(function () {
    var g = canvas.getContext('2d');
    g.fillStyle = '#1d1330';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = '#ffe9f4';
    g.font = Math.round(canvas.width / 10) + 'px sans-serif';
    g.fillText('Reference', canvas.width / 10, canvas.height / 2);
    window.candyworksReadyAt = performance.now();
  });
  if (location.search.indexOf('sw') >= 0 && navigator.serviceWorker) {
    navigator.serviceWorker.register('sw.js');
  }
})();
