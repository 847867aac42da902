// Loaded into the game's page before its own scripts (cdp.js preload): keeps
// in window.spoken every phrase the page puts into its live regions for the
// screen reader, in order, as {region, text, fresh, at}, and each emptying
// of them as the text "<cancel>" (once for both regions). A phrase is fresh
// when it came as an element of its own, which a screen reader announces
// even when its words are those of the phrase before (text put into an
// element that is there already would not be announced again).
(() => {
  window.spoken = [];
  const Regions = {'speech-polite': 'polite', 'speech-assertive': 'assertive'};
  new MutationObserver((records) => {
    for (const r of records) {
      const region = Regions[r.target.id];
      if (!region) continue;
      for (const n of r.addedNodes)
        window.spoken.push({region, text: n.textContent, fresh: n.nodeType === Node.ELEMENT_NODE, at: performance.now()});
      const last = window.spoken[window.spoken.length - 1];
      if (r.removedNodes.length && r.target.childNodes.length === 0 && (!last || last.text !== '<cancel>'))
        window.spoken.push({region, text: '<cancel>', at: performance.now()});
    }
  }).observe(document, {childList: true, subtree: true});
})();
